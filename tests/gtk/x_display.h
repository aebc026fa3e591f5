// The X display the GTK tests run on, and the X tools (xdotool, xprop) they drive it with.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavelo::testing {

// Uses $DISPLAY when set; otherwise starts a private Xvfb (1920x1080, 24 bit) for the run and
// points DISPLAY at it. Without either the tests fail: they never skip.
class XDisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  pid_t xvfb_ = -1;
  int autoRepeat_ = -1;  // the display's setting before the run, to restore
};

// An Xvfb of one test's own, with one screen of another size ("1024x768x24"), keys without
// auto-repeat. DISPLAY names it while the object lives; the run's display comes back after.
class ScreenOfItsOwn {
 public:
  explicit ScreenOfItsOwn(const std::string& screen);
  ~ScreenOfItsOwn();
  ScreenOfItsOwn(const ScreenOfItsOwn&) = delete;
  ScreenOfItsOwn& operator=(const ScreenOfItsOwn&) = delete;
  bool started() const { return xvfb_ > 0; }

 private:
  pid_t xvfb_ = -1;
  std::string previous_;
};

// A window manager ("openbox", "fluxbox") on the display DISPLAY names now, ended with the
// object. started() once it has taken the screen: its check window and the work area are on
// the root window, and when it keeps a bar on screen, the work area leaves the bar out.
class WindowManagerOnScreen {
 public:
  WindowManagerOnScreen(const std::string& program, bool keepsABar);
  ~WindowManagerOnScreen();
  WindowManagerOnScreen(const WindowManagerOnScreen&) = delete;
  WindowManagerOnScreen& operator=(const WindowManagerOnScreen&) = delete;
  bool started() const { return started_; }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
};

struct CommandResult {
  int exitCode = -1;
  std::string out;
};

// Makes every code point of `utf8` that the keyboard map lacks a key of its own, on a spare
// keycode, and returns the keysym names ("U4F60") of `utf8`'s non-ASCII code points in order.
// xdotool types such a character by binding it to a scratch keycode just for that key and
// unbinding it right after; a program that reads the key late, on a loaded machine, finds the
// binding changed and loses the character. Keys bound for good are typed by their keysym with
// no change to the map while typing. The bindings are undone when the environment ends.
std::vector<std::string> bindKeysFor(const std::string& utf8);

// The 32-bit numbers of a property of a window on the display DISPLAY names ("root", or a
// window id as xdotool prints it), as in _NET_WORKAREA; none while it is not set.
std::vector<long> cardinalProperty(const std::string& window, const char* name);

// Runs a program found on PATH with the test's environment and waits for it to end.
CommandResult runCommand(const std::vector<std::string>& args);

}  // namespace tavelo::testing
