#include "stdin_mirror.h"

#include "core/text/utf8.h"
#include "devicelink/post_signed.h"

namespace tavelo::send {

AppendingMirror::AppendingMirror(std::string_view address) : address_(trimWhiteSpace(address)) {}

Error AppendingMirror::append(std::string_view text) {
  pending_ += text;
  if (pending_.empty()) return {};
  // Ill-formed bytes travel as U+FFFD, as in every realtime change.
  DeliveryResult result = postSignedReport(
      address_, "POST", "/input", {{"delete", std::int64_t{0}}, {"insert", toValidUtf8(pending_)}});
  // As with the window's record: a command that may have arrived is not sent again.
  if (result.mayHaveArrived()) pending_.clear();
  return std::move(result.error);
}

}  // namespace tavelo::send
