// The phone's text field: commands append text and delete code points from the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavelo::device {

class TextBuffer {
 public:
  // Each returns whether the text changed.
  bool append(std::string_view text) {
    text_ += text;
    return !text.empty();
  }
  // Removes up to n code points (as tavelo::decodeCodePoints counts them) from the end.
  bool removeLast(std::int64_t n);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace tavelo::device
