/*
 * Turns the way a command ended into the lines a user reads and the error kind that goes with
 * them. The end reason, and for an error reply the status, picks a fixed cause; the program's own
 * step, held in one shared FailureSteps, is appended where that cause has one. The steps are read
 * each time a line is built, so useFailureSteps must run first or the line ends without them.
 */
#include "devicelink/failure_text.h"

#include <string>
#include <utility>
#include <vector>

#include "devicelink/endpoint.h"
#include "devicelink/post_signed.h"

namespace tavelo {

using platform::EndReason;

namespace {

// Built on the first call, so it is ready whatever the order of static initialization. No lock
// guards a later assignment, so the steps must be set before other threads read them.
FailureSteps& steps() {
  static FailureSteps chosen;
  return chosen;
}

std::string withStep(std::string_view cause, const std::string& step) {
  std::string line(cause);
  line += step;
  return line;
}

}  // namespace

void useFailureSteps(FailureSteps chosen) {
  steps() = std::move(chosen);
}

const FailureSteps& failureSteps() {
  return steps();
}

std::string noReplyInTimeLine() {
  // Integer division drops part of a second: a limit of 5500 ms would read as 5.
  return "命令已发出，但手机没有在 " + std::to_string(kDeviceTimeoutMs / 1000) +
         " 秒内回复；文字可能已经输入。";
}

std::string deliveryFailureLine(std::string_view address, EndReason reason, long status) {
  switch (reason) {
    case EndReason::ConnectFailed:
    case EndReason::ConnectTimedOut: {
      std::string line(kUnreachableLineStart);
      line += address;
      line += kUnreachableLineEnd;
      return line;
    }
    case EndReason::PartialUpload:
      return std::string(kPartlySentLine);
    case EndReason::TimedOutAfterSending:
      return withStep(noReplyInTimeLine(), steps().noReply);
    case EndReason::ClosedAfterSending:
      return withStep(kNoReplyLine, steps().noReply);
    case EndReason::NotSent:
      return std::string(kNotMadeLine);
    // Only the status can tell these two apart from here on, so they go on to the checks below.
    case EndReason::ErrorStatus:
    case EndReason::HeadComplete:
      break;
  }
  // Asking deliveryErrorKind keeps the shown line and the error's kind in agreement.
  if (deliveryErrorKind(reason, status) == ErrorKind::SignatureRefused)
    return withStep(kSignatureRefusedLine, steps().signatureRefused);
  // Every command carries a fresh nonce, so the one conflict the phone can answer is a time
  // stamp outside its window.
  if (status == 409) return std::string(kClockSkewLine);
  return std::string(kCommandRefusedLine);
}

std::string deliveredPartLine(std::size_t total, std::size_t delivered) {
  return "这段文字共 " + std::to_string(total) + " 个字符，前 " + std::to_string(delivered) +
         " 个已送达手机。";
}

ErrorKind deliveryErrorKind(EndReason reason, long status) {
  // A status counts only with ErrorStatus: 401 with another reason stays Other.
  if (reason == EndReason::ErrorStatus && (status == 401 || status == 403)) {
    return ErrorKind::SignatureRefused;
  }
  return ErrorKind::Other;
}

Error explainedFailure(std::string firstLine, std::string technical, ErrorKind kind) {
  return fail(std::vector<std::string>{std::move(firstLine), std::move(technical)}, kind);
}

Error emptyAddressFailure() {
  // The address's own text has no full stop of its own; the step is a sentence after it.
  const std::string& step = steps().emptyAddress;
  std::string line(kEmptyAddressMessage);
  // The full stop comes only with a step, so without one the text is exactly kEmptyAddressMessage.
  if (!step.empty()) line += "。" + step;
  return fail(std::move(line), ErrorKind::AddressEmpty);
}

}  // namespace tavelo
