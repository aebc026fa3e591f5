/*
 * Keeps one notice for a run of failures: the first failure's parts stay, and later ones only
 * raise the count until the notice is closed. changed_ runs after mu_ is released, so it can call
 * content() without deadlock.
 */
#include "commands/failure_notice.h"

#include <utility>

namespace tavelo {

std::string moreFailuresLine(std::uint64_t more) {
  std::string line = "另有 ";
  line += std::to_string(more);
  line += " 个命令失败";
  return line;
}

FailureNotice::FailureNotice(Changed changed) : changed_(std::move(changed)) {}

void FailureNotice::report(const Error& error) {
  {
    std::lock_guard lock(mu_);
    if (content_.open) {
      ++content_.more;
    } else {
      content_ = {true, error.parts(), 0};
    }
  }
  changed_();
}

void FailureNotice::phoneAccepted() {
  close();
}

void FailureNotice::close() {
  {
    std::lock_guard lock(mu_);
    if (!content_.open) return;
    content_ = {};
  }
  changed_();
}

NoticeContent FailureNotice::content() const {
  std::lock_guard lock(mu_);
  return content_;
}

}  // namespace tavelo
