// A cheap look at a JSON text before it is parsed: how deeply its arrays and objects nest.
// The JSON library parses and prints recursively, so a body nested deeply enough would run
// the stack out; the device refuses such a body before handing it over.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavelo::device {

// Command bodies are flat objects; anything deeper than this is not a command.
inline constexpr std::size_t kMaxJsonNesting = 32;

// True when [ and { (outside strings) nest more than limit levels somewhere in text. Text
// that is not JSON is judged the same way; the parser rejects it afterwards.
bool nestsDeeperThan(std::string_view text, std::size_t limit);

}  // namespace tavelo::device
