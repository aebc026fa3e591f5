// A real tavelo-keyboard window on the test display, driven with xdotool like a user would:
// keys go through X, GTK and WebKit into the page, whose messages reach the dispatcher.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavelo::testing {

class KeyboardWindow {
 public:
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

  // Gives the text area the focus with a click, as a user would before typing.
  void focusText();
  void type(const std::string& text);  // xdotool type: Unicode included
  // xdotool key names, space-separated: "Return", "shift+Return", "alt", "BackSpace BackSpace".
  void key(const std::string& keys);
  void clickDelete();
  void clickClear();

  // Dialogs shown so far, oldest first: {"event": "shown", "title", "text"}.
  std::vector<nlohmann::json> dialogs() const;
  // Dialogs shown and closed so far, in the order it happened: {"event", "title", "text"}.
  std::vector<nlohmann::json> dialogEvents() const;
  // The most dialogs that were open at one time so far.
  std::size_t mostDialogsOpen() const;
  // Closes an open dialog as a user would, with Escape, and waits until the program has seen it
  // close; false when no dialog came on screen.
  bool closeDialog();
  bool waitForDialogs(std::size_t n,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  std::string errorOutput() const;

  // SIGTERM, then waits; returns the exit code (-1 if it did not exit normally).
  int stop();

 private:
  void click(int x, int y);

  std::string dir_;
  pid_t pid_ = -1;
  std::string windowId_;
};

// Polls until pred() holds; false on timeout.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tavelo::testing
