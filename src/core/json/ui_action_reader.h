// Reader for the JSON messages that the input page posts to the host.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo {

struct UiAction {
  std::string action;  // "action"
  std::string ip;      // "ip", as typed: trimming is the dispatcher's job
  std::string text;    // "text"
};

// Deepest nesting of arrays and objects that a message may have.
inline constexpr std::size_t kMaxJsonDepth = 10000;

// Decodes one page message. The text must be exactly one JSON value. An object fills the record:
// keys match "action", "ip" and "text" in any ASCII letter case, the last string value of a
// field wins, null leaves a field as it was, and any other type for these keys is an error.
// Top-level null gives an empty record. Ill-formed UTF-8 and unpaired surrogate escapes inside
// strings become U+FFFD. Error messages name the byte offset of the fault.
Result<UiAction> decodeUiAction(std::string_view message);

}  // namespace tavelo
