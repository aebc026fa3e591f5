// The phone's command paths: what the host sends and what the phone (and tavelo-device, our
// stand-in for it) accepts.
#pragma once

#include <string_view>

namespace tavelo::command_path {

inline constexpr std::string_view kInsert = "/insert";      // {"text"}: commit a text
inline constexpr std::string_view kInput = "/input";        // {"delete","insert"}: composing text
inline constexpr std::string_view kDelete = "/delete";      // {"count"}: delete before the caret
inline constexpr std::string_view kReturn = "/key/return";  // {"text"}: Enter

}  // namespace tavelo::command_path
