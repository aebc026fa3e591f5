// What a window's notice strip says about its page commands' failures. It never takes the
// keyboard, so a failure cannot swallow a key being typed: it opens with the first failure,
// counts the ones that follow in place, and closes by itself once the phone accepts a command
// again, or when the user closes it. A failure the user must act on is never hidden behind
// one that passes by itself: it takes the notice's place, and the one it replaces is counted.
//
// The same strip tells what happened to the window's page itself (it hangs, it was loaded
// again): such a page notice has a text of its own, shows in place of the command failures
// while it is there (which wait underneath, counted as before) and is never counted with them.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tavelo {

// The notice's one button.
inline constexpr char kNoticeCloseText[] = "关闭";

struct NoticeContent {
  bool open = false;
  // The failure shown: the first since the notice opened, or the first that asks for the
  // user's action; or a page notice. Its first line, then its technical lines.
  std::vector<std::string> parts;
  // The other failures while it was open (none while a page notice shows).
  std::uint64_t more = 0;

  // The line under the failure that counts the others ("另有 N 个命令失败"); empty for none.
  std::string countLine() const;
};

// Whether a failure lasts until the user acts: a missing, unreadable or refused signing key,
// an empty or refused address. Everything else (no connection, no reply, a busy phone, a
// command that waited too long) may pass by itself.
bool asksForUserAction(const Error& error);

// "另有 N 个命令失败".
std::string moreFailuresLine(std::uint64_t more);

class FailureNotice {
 public:
  // Called after every change, on the thread that made it and outside the notice's lock; the
  // window then shows content() on its own thread, so it always shows the latest state.
  using Changed = std::function<void()>;

  explicit FailureNotice(Changed changed);
  FailureNotice(const FailureNotice&) = delete;
  FailureNotice& operator=(const FailureNotice&) = delete;

  // Any thread.
  void report(const Error& error);
  // The phone accepted a command: the failures shown are over. Page notices stay.
  void phoneAccepted();
  // The user closed the notice: the page notice shown, else the command failures.
  void close();

  // A page notice under a key of the caller's, its first line and any further lines. It shows
  // at once, replacing one under the same key; with several, the latest shows.
  void showPageNotice(int key, std::vector<std::string> parts);
  // Closes the page notice under that key, if there is one.
  void closePageNotice(int key);
  NoticeContent content() const;

 private:
  Changed changed_;
  mutable std::mutex mu_;
  NoticeContent content_;           // the command failures
  bool showsActionNeeded_ = false;  // content_ asks for the user's action
  struct PageNotice {
    int key;
    std::vector<std::string> parts;
  };
  std::vector<PageNotice> pageNotices_;  // oldest first
};

}  // namespace tavelo
