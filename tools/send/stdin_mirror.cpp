/*
 * Queues text as valid UTF-8 and posts it in order, piece by piece; a piece that certainly did not
 * arrive stays queued, and the next send() resumes there.
 */
#include "stdin_mirror.h"

#include "core/text/utf8.h"
#include "devicelink/command_paths.h"

namespace tavelo::send {

AppendingMirror::AppendingMirror(std::string_view address) : address_(trimWhiteSpace(address)) {}

void AppendingMirror::append(std::string_view text) {
  // Erasing moves the unsent tail, so it waits until about half is sent: with 100 bytes held, 60
  // sent drops 60 and moves 40.
  if (sent_ > 0 && sent_ >= owed_.size() / 2) {
    owed_.erase(0, sent_);
    sent_ = 0;
  }
  if (isValidUtf8(text)) {
    owed_ += text;
  } else {
    owed_ += toValidUtf8(text);
  }
}

SendOutcome AppendingMirror::send() {
  SendOutcome outcome;
  while (owes()) {
    const std::string_view rest = std::string_view(owed_).substr(sent_);
    const std::size_t length = nextRequestPiece(rest).size();
    DeliveryResult result = postSignedReport(
        address_, "POST", tavelo::command_path::kInput,
        {{"delete", std::int64_t{0}}, {"insert", std::string(rest.substr(0, length))}});
    if (!result.mayHaveArrived()) {
      outcome.stopped = std::move(result);
      break;
    }
    // Advances even without a reply, since repeating a piece that was applied would insert its
    // text twice.
    sent_ += length;
    if (result.failed() && !outcome.unanswered.failed()) {
      outcome.unanswered = std::move(result.error);
    }
  }
  return outcome;
}

std::size_t AppendingMirror::owedCodePoints() const {
  return countCodePoints(std::string_view(owed_).substr(sent_));
}

}  // namespace tavelo::send
