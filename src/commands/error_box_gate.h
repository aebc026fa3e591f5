// How the failures of a window's page messages reach the user: one error box at a time. The
// failures that come while it is open are counted, and when it closes one more box gives the
// latest of them with the count, so a phone that has gone away does not fill the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo {

// A page message's failure as a window shows it. A missing key points to the window's own
// pairing view, not to a console command; every other text is shown as it is.
std::string windowFailureText(const Error& error);

// The text of the box that follows a closed one: the latest failure's text, then a line with
// the number of failures that came while the closed box was open.
std::string failureSummary(std::string_view latest, std::uint64_t count);

class ErrorBoxGate {
 public:
  // Opens a box with the text and returns without waiting for it; the shell calls boxClosed()
  // once the user has closed it. Called outside the gate's lock, from report() or boxClosed().
  using OpenBox = std::function<void(std::string text)>;

  explicit ErrorBoxGate(OpenBox open);
  ErrorBoxGate(const ErrorBoxGate&) = delete;
  ErrorBoxGate& operator=(const ErrorBoxGate&) = delete;

  // Any thread; never waits for a box.
  void report(std::string text);
  // The box opened last has been closed.
  void boxClosed();

 private:
  OpenBox open_;
  std::mutex mu_;
  bool boxOpen_ = false;
  std::uint64_t unshown_ = 0;  // failures while the box is open
  std::string latest_;
};

}  // namespace tavelo
