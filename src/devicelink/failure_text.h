// What the user reads when a command fails: a Chinese first line that names the cause and
// what to do, then the exact technical text (the HTTP client's error, or the phone's reply as
// "%s %s failed: %s %s"). The causes come from how the delivery ended, never from its text.
// Both windows and tavelo-send show these lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/http.h"

namespace tavelo {

// "连接不到手机（ADDRESS）。…": the address goes between the two parts.
inline constexpr std::string_view kUnreachableLineStart = "连接不到手机（";
inline constexpr std::string_view kUnreachableLineEnd =
    "）。请确认手机端已打开、和电脑在同一个网络，并检查 IP 地址。";
inline constexpr std::string_view kPartlySentLine = "连接中断，命令没有送达手机。";
inline constexpr std::string_view kNoReplyLine = "命令已发出，但手机没有回复；文字可能已经输入。";
inline constexpr std::string_view kNotMadeLine = "命令没有发出：本机无法建立这个请求。";
inline constexpr std::string_view kSignatureRefusedLine = "手机没有接受这台电脑的签名。";
inline constexpr std::string_view kClockSkewLine =
    "电脑和手机的时间相差超过 5 分钟，手机拒绝了命令。请校准电脑的时间。";
inline constexpr std::string_view kCommandRefusedLine = "手机拒绝了这条命令。";
// "命令已发出，但手机没有在 5 秒内回复；文字可能已经输入。", with the request's time limit.
std::string noReplyInTimeLine();
// A long text that travelled in several requests and stopped part way: how much of it the
// phone has ("共 N 个字符，前 M 个已送达手机。").
std::string deliveredPartLine(std::size_t total, std::size_t delivered);

// The remedies that depend on the program that shows the failure: each window and each tool
// names its own way to the pairing code and what to do after a command went unanswered. Empty
// parts add nothing, and a program names only the steps it has.
struct FailureSteps {
  // Follows kSignatureRefusedLine (the phone answered 401 or 403).
  std::string signatureRefused = {};
  // Follows the lines of a command sent in full that got no reply.
  std::string noReply = {};
  // Replaces the text of a missing signing key (a window creates the key itself).
  std::string noKey = {};
  // Follows kEmptyAddressMessage: where this program takes the phone's address.
  std::string emptyAddress = {};
};

// The program's steps, set once at start before any command runs; none until then.
void useFailureSteps(FailureSteps steps);
const FailureSteps& failureSteps();

// The first line for a command to `address` that ended for `reason`; `status` is the reply's
// code when the reason is an error status. It ends with the program's step where there is one.
std::string deliveryFailureLine(std::string_view address, platform::EndReason reason, long status);

// The kind of a command's failure that ended for `reason` with `status` (deliveryFailureLine's
// arguments): SignatureRefused for 401 and 403, else Other.
ErrorKind deliveryErrorKind(platform::EndReason reason, long status);

// The first line, then the technical text, as the two parts of one failure.
Error explainedFailure(std::string firstLine, std::string technical,
                       ErrorKind kind = ErrorKind::Other);

// No address to send to: kEmptyAddressMessage, then the program's step, on one line.
Error emptyAddressFailure();

}  // namespace tavelo
