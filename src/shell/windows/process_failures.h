// What the window does when a process behind one of its web views fails (WebView2's
// ProcessFailed event), kept free of Win32 so that tables can check it: which failures matter,
// one notice while a page hangs, and how often the web views are made again.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "window/product.h"

namespace tavelo::shell {

using ProcessClock = std::chrono::steady_clock;

enum class ProcessFailureReaction {
  none,         // a helper process: the runtime recovers by itself, nothing to tell
  pageHangs,    // the page's render process does not respond (raised again while it lasts)
  reloadPage,   // the page's render process is gone: the pane's page is loaded again
  remakeViews,  // the browser process is gone with every web view: they are made anew
};

// By COREWEBVIEW2_PROCESS_FAILED_KIND as Microsoft documents it: 0 browser process exited,
// 1 render process exited, 2 render process unresponsive, 3 a frame-only render process
// exited, 4 utility, 5 sandbox helper, 6 GPU, 7 PPAPI plugin, 8 PPAPI broker, 9 unknown
// process exited. A kind added later is a helper's too: the page's own processes are all named.
ProcessFailureReaction reactionTo(std::int32_t kind);

inline constexpr std::string_view kPageHangsText = "页面没有响应，正在等待…";
inline constexpr std::string_view kPageReloadedText = "页面出错，已重新载入；请检查手机上的文字。";
// The browser process exited too often to be made again, or could not be made again.
inline std::string remakeLimitText() {
  return "显示页面的 WebView2 进程一分钟内多次退出，无法再自动恢复。" + reopenStep();
}
inline std::string remakeFailedText() {
  return "页面无法重新载入。" + reopenStep();
}

// One page's hang: the notice opens with the first "unresponsive" event and stays while more
// come (every few seconds while it lasts); a message from the page, a new page, or kQuiet
// without another event ends it.
class HangWatch {
 public:
  static constexpr std::chrono::seconds kQuiet{30};

  // An "unresponsive" event: true when the notice is to open (the page did not hang before).
  bool unresponsive(ProcessClock::time_point now);
  // The page answered or was replaced: true when the notice is to close.
  bool responded();
  // The quiet check at `now`: true when kQuiet has passed since the last event, which ends the
  // hang and closes the notice.
  bool quietBy(ProcessClock::time_point now);
  bool hanging() const { return hanging_; }
  // When the quiet check is due; meaningful while hanging.
  ProcessClock::time_point quietAt() const { return last_ + kQuiet; }

 private:
  bool hanging_ = false;
  ProcessClock::time_point last_{};
};

// How often the web views are made again after their browser process exited: at most kMost
// times within any kWindow; after that the user restarts the program.
class RemakeBudget {
 public:
  static constexpr std::size_t kMost = 2;
  static constexpr std::chrono::seconds kWindow{60};

  // True when a remake at `now` is allowed, which then counts.
  bool take(ProcessClock::time_point now);

 private:
  std::vector<ProcessClock::time_point> recent_;
};

}  // namespace tavelo::shell
