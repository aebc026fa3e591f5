/*
 * Reduces a burst of failures to a chain of single boxes: report opens the first and counts later
 * ones, and boxClosed either opens a summary or ends the chain. Both call open_ after releasing
 * mu_, because the callback may itself call boxClosed.
 */
#include "commands/error_box_gate.h"

#include <utility>

#include "devicelink/failure_text.h"
#include "settings/signing_key_store.h"

namespace tavelo {

std::string windowFailureText(const Error& error) {
  if (error.message() == keySettingMissing().message()) return std::string(kNoKeyInWindowLine);
  return error.message();
}

std::string failureSummary(std::string_view latest, std::uint64_t count) {
  std::string text(latest);
  text += "\n另有 ";
  text += std::to_string(count);
  text += " 个命令失败";
  return text;
}

ErrorBoxGate::ErrorBoxGate(OpenBox open) : open_(std::move(open)) {}

void ErrorBoxGate::report(std::string text) {
  {
    std::lock_guard lock(mu_);
    if (boxOpen_) {
      ++unshown_;
      latest_ = std::move(text);
      return;
    }
    boxOpen_ = true;
  }
  open_(std::move(text));
}

void ErrorBoxGate::boxClosed() {
  std::string text;
  {
    std::lock_guard lock(mu_);
    if (unshown_ == 0) {
      boxOpen_ = false;
      return;
    }
    // boxOpen_ stays true, so failures during the summary box are counted for the next one. If B
    // and C came while A was shown, this box gives C with a count of 2.
    text = failureSummary(latest_, unshown_);
    unshown_ = 0;
    latest_.clear();
  }
  open_(std::move(text));
}

}  // namespace tavelo
