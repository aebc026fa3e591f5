// The change between the text last mirrored and the page's text, in code points.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavelo {

struct TextDiff {
  std::int64_t deleteCount = 0;  // code points of the old text to remove
  std::string insert;            // UTF-8 text to put in their place
  bool operator==(const TextDiff&) const = default;
};

// Everything after the common prefix is deleted and inserted again, so the phone, which applies
// the change at the end of its text, ends with exactly the new text. Ill-formed bytes count as
// U+FFFD, one per byte, and are sent as U+FFFD.
TextDiff diffText(std::string_view oldText, std::string_view newText);

// What the device keeps of text when it deletes n code points from the end (all of it for
// n <= 0), counted as diffText counts them.
std::string_view withoutLastCodePoints(std::string_view text, std::int64_t n);

}  // namespace tavelo
