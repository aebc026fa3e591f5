// Mirrors a text that only grows (standard input, line by line) as realtime "/input"
// commands. Since the text only grows, what the phone lacks is always its tail: each step
// costs time in proportion to that tail, not to the whole text so far.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo::send {

class AppendingMirror {
 public:
  explicit AppendingMirror(std::string_view address);

  // Adds text to the end and sends what the phone is not known to have. The wire form is
  // the realtime action's: "delete" 0 and the tail as "insert".
  Error append(std::string_view text);

 private:
  std::string address_;
  std::string pending_;  // appended, but not known to have reached the phone
};

}  // namespace tavelo::send
