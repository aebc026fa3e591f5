/*
 * Holds two layers of state under one mutex: a single command-failure notice with its count, and a
 * list of keyed page notices that covers it. Each change is made under the lock and announced
 * through the callback after it is released; the receiver then reads the result with content().
 */
#include "window/failure_notice.h"

#include <utility>
#include <vector>

namespace tavelo {

std::string moreFailuresLine(std::uint64_t more) {
  std::string line = "另有 ";
  line += std::to_string(more);
  line += " 个命令失败";
  return line;
}

std::string NoticeContent::countLine() const {
  return more > 0 ? moreFailuresLine(more) : std::string();
}

bool asksForUserAction(const Error& error) {
  switch (error.kind()) {
    case ErrorKind::AddressEmpty:
    case ErrorKind::AddressRefused:
    case ErrorKind::KeyMissing:
    case ErrorKind::KeyUnreadable:
    case ErrorKind::SignatureRefused:
      return true;
    case ErrorKind::QueueFull:  // passes as the queue drains
    case ErrorKind::CommandExpired:
    case ErrorKind::Other:
      break;
  }
  return false;
}

FailureNotice::FailureNotice(Changed changed) : changed_(std::move(changed)) {}

// An Other failure opens the notice with more at 0; a KeyMissing after it takes its place and
// makes more 1; a later QueueFull only raises more to 2.
void FailureNotice::report(const Error& error) {
  {
    std::lock_guard lock(mu_);
    const bool actionNeeded = asksForUserAction(error);
    if (!content_.open) {
      content_ = {true, error.parts(), 0};
      showsActionNeeded_ = actionNeeded;
    } else if (actionNeeded && !showsActionNeeded_) {
      content_.parts = error.parts();
      ++content_.more;
      showsActionNeeded_ = true;
    } else {
      ++content_.more;
    }
  }
  // Outside the lock's scope because mu_ is not recursive: a callback that calls content() would
  // otherwise lock it twice.
  changed_();
}

void FailureNotice::phoneAccepted() {
  {
    std::lock_guard lock(mu_);
    if (!content_.open) return;
    content_ = {};
    showsActionNeeded_ = false;
  }
  changed_();
}

// Removes one layer per call, so failures under a page notice need a further close; with nothing
// showing, no change is announced.
void FailureNotice::close() {
  {
    std::lock_guard lock(mu_);
    if (!pageNotices_.empty()) {
      pageNotices_.pop_back();
    } else if (content_.open) {
      content_ = {};
      showsActionNeeded_ = false;
    } else {
      return;
    }
  }
  changed_();
}

void FailureNotice::showPageNotice(int key, std::vector<std::string> parts) {
  {
    std::lock_guard lock(mu_);
    // Erasing before appending moves a reused key to the newest place.
    std::erase_if(pageNotices_, [&](const PageNotice& n) { return n.key == key; });
    pageNotices_.push_back({key, std::move(parts)});
  }
  changed_();
}

void FailureNotice::closePageNotice(int key) {
  {
    std::lock_guard lock(mu_);
    if (std::erase_if(pageNotices_, [&](const PageNotice& n) { return n.key == key; }) == 0) {
      return;
    }
  }
  changed_();
}

NoticeContent FailureNotice::content() const {
  std::lock_guard lock(mu_);
  if (!pageNotices_.empty()) return {true, pageNotices_.back().parts, 0};
  return content_;
}

}  // namespace tavelo
