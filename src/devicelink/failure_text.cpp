#include "devicelink/failure_text.h"

namespace tavelo {

using platform::EndReason;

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
      return std::string(kNoReplyInTimeLine);
    case EndReason::ClosedAfterSending:
      return std::string(kNoReplyLine);
    case EndReason::NotSent:
      return std::string(kNotMadeLine);
    case EndReason::ErrorStatus:
    case EndReason::HeadComplete:
      break;
  }
  if (status == 401 || status == 403) return std::string(kSignatureRefusedLine);
  // Every command carries a fresh nonce, so the one conflict the phone can answer is a time
  // stamp outside its window.
  if (status == 409) return std::string(kClockSkewLine);
  return std::string(kCommandRefusedLine);
}

std::string deliveredPartLine(std::size_t total, std::size_t delivered) {
  return "这段文字共 " + std::to_string(total) + " 个字符，前 " + std::to_string(delivered) +
         " 个已送达手机。";
}

std::string explainedFailure(std::string_view firstLine, std::string_view technical) {
  std::string text(firstLine);
  text += "\n";
  text += technical;
  return text;
}

}  // namespace tavelo
