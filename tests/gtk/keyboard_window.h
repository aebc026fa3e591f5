// A real tavelo-keyboard window on the test display, driven with xdotool like a user would:
// keys go through X, GTK and WebKit into the page, whose messages reach the dispatcher.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavelo::testing {

// Waits end when their condition holds, however long a loaded machine takes. This bound is no
// timing: it only turns a condition that never holds into a failure instead of a hung run.
inline constexpr std::chrono::milliseconds kHangGuard = std::chrono::seconds(90);

class KeyboardWindow {
 public:
  // Where the input page's text area is in a 1500x980 window.
  static constexpr int kTextX = 750;
  static constexpr int kTextY = 450;

  // Starts the program with the test's environment (its TempProfile) plus extraEnv, and waits
  // until the page has loaded and the window is on screen. started() tells whether it did.
  explicit KeyboardWindow(std::vector<std::pair<std::string, std::string>> extraEnv = {});
  ~KeyboardWindow();
  KeyboardWindow(const KeyboardWindow&) = delete;
  KeyboardWindow& operator=(const KeyboardWindow&) = delete;

  bool started() const { return !windowId_.empty(); }
  pid_t pid() const { return pid_; }
  const std::string& windowId() const { return windowId_; }
  bool running() const;

  // Gives the window the keyboard focus, so keys reach the page's focused control.
  void focusWindow();
  // Gives the window the keyboard, where the page opens ready to type: in the text area when an
  // address is saved (every test with a device saves one). Not with a click: WebKit holds a
  // mouse press back until the page has answered the pointer motion before it, while keys go
  // straight on, so keys typed right after a click can reach the page before the click has
  // focused anything (seen on a loaded machine: the first key was lost).
  void focusText();
  // xdotool type, Unicode included, 20 ms between keys unless delayMs says otherwise.
  void type(const std::string& text, int delayMs = 20);
  // xdotool key names, space-separated: "Return", "shift+Return", "alt", "BackSpace BackSpace".
  void key(const std::string& keys);
  // Clicks that the page answers with a command: wait for it before typing on, see focusText.
  // Right-clicks the page (by default in the input page's text area) and waits until its
  // context menu is on screen.
  bool openContextMenu(int x = kTextX, int y = kTextY);
  void clickDelete();
  void clickClear();

  // What the window's views ("input", "pairing") did so far, oldest first: {"view", "event",
  // "detail"}, event one of "loaded", "shown", "ignored" and "menu" (see test_hooks.h).
  std::vector<nlohmann::json> viewEvents() const;
  std::size_t viewEventCount(const std::string& view, const std::string& event) const;
  bool waitForViewEvents(const std::string& view, const std::string& event, std::size_t n) const;
  // Every title the program gave its window so far, oldest first, the first at start.
  std::vector<std::string> titles() const;
  // The window's title as the X server has it now.
  std::string title() const;
  // A screenshot of the window as the screen shows it, written to path as PNG.
  bool screenshot(const std::string& path) const;

  // The failure notice strip above the page, oldest first: {"event": "shown", "role", "detail"}
  // each time it shows or changes (role and detail as assistive technology reads them: detail
  // holds every line) and {"event": "closed"}.
  std::vector<nlohmann::json> noticeEvents() const;
  // What the strip shows now, every line; empty while it is closed.
  std::string noticeText() const;
  // Waits until what the strip shows satisfies pred.
  bool waitForNotice(const std::function<bool(const std::string& text)>& pred) const;
  // Clicks the strip's close button with the mouse and waits until it has closed.
  bool clickNoticeClose();
  // Neither a dialog nor a notice so far.
  bool nothingReported() const;

  // Dialogs shown so far, oldest first: {"event": "shown", "title", "text"}.
  std::vector<nlohmann::json> dialogs() const;
  // Dialogs shown and closed so far, in the order it happened: {"event", "title", "text"}.
  std::vector<nlohmann::json> dialogEvents() const;
  // The most dialogs that were open at one time so far.
  std::size_t mostDialogsOpen() const;
  // Closes an open dialog as a user would, with Escape, and waits until the program has seen it
  // close; false when no dialog came on screen.
  bool closeDialog();
  bool waitForDialogs(std::size_t n, std::chrono::milliseconds timeout = kHangGuard) const;
  std::string errorOutput() const;

  // SIGTERM, then waits; returns the exit code (-1 if it did not exit normally).
  int stop();

 private:
  void click(int x, int y);
  std::vector<std::string> visibleWindows() const;

  std::string dir_;
  pid_t pid_ = -1;
  std::string windowId_;
};

// The pairing view's key step takes no Enter on "开始输入" for 0.5 s from when it appeared (a
// double press on "创建签名密钥" must not skip the QR code); seen is when the test saw it
// loaded, which is later still.
inline void pastTheEnterGuard(std::chrono::steady_clock::time_point seen) {
  std::this_thread::sleep_until(seen + std::chrono::milliseconds(500));
}

// Polls until pred() holds; false once the hang guard is over.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout = kHangGuard) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tavelo::testing
