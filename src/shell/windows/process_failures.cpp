#include "shell/windows/process_failures.h"

#include <vector>

namespace tavelo::shell {

ProcessFailureReaction reactionTo(std::int32_t kind) {
  switch (kind) {
    case 0:  // BROWSER_PROCESS_EXITED: every web view of the environment is closed
      return ProcessFailureReaction::remakeViews;
    case 1:  // RENDER_PROCESS_EXITED: the main frame's page is gone
      return ProcessFailureReaction::reloadPage;
    case 2:  // RENDER_PROCESS_UNRESPONSIVE
      return ProcessFailureReaction::pageHangs;
    default:  // FRAME_RENDER, UTILITY, SANDBOX_HELPER, GPU, PPAPI_*, UNKNOWN and later kinds
      return ProcessFailureReaction::none;
  }
}

bool HangWatch::unresponsive(ProcessClock::time_point now) {
  last_ = now;
  const bool opens = !hanging_;
  hanging_ = true;
  return opens;
}

bool HangWatch::responded() {
  const bool closes = hanging_;
  hanging_ = false;
  return closes;
}

bool HangWatch::quietBy(ProcessClock::time_point now) {
  if (!hanging_ || now < quietAt()) return false;
  hanging_ = false;
  return true;
}

bool RemakeBudget::take(ProcessClock::time_point now) {
  std::erase_if(recent_, [&](ProcessClock::time_point t) { return now - t >= kWindow; });
  if (recent_.size() >= kMost) return false;
  recent_.push_back(now);
  return true;
}

}  // namespace tavelo::shell
