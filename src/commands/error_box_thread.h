// Page-failure boxes for a platform whose box blocks the thread that shows it (MessageBoxW):
// they are shown one at a time, through an ErrorBoxGate, on a thread of their own, so neither
// the window's thread nor the page-message worker ever waits for the user.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tavelo {

class ErrorBoxThread {
 public:
  // Shows a box and returns once the user has closed it.
  using ShowAndWait = std::function<void(const std::string& text)>;

  explicit ErrorBoxThread(ShowAndWait show);
  // Returns at once; a box still open stays with its thread until the process ends.
  ~ErrorBoxThread();
  ErrorBoxThread(const ErrorBoxThread&) = delete;
  ErrorBoxThread& operator=(const ErrorBoxThread&) = delete;

  // Any thread; never waits for a box. The thread starts with the first box.
  void report(std::string text);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tavelo
