// The phone's text field as its input method holds it: committed text, then the composing text
// that mirrored typing keeps rewriting (what a phone shows underlined, as Android's
// setComposingText does) until a commit (commitText) puts text in its place for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavelo::device {

class TextBuffer {
 public:
  // Each returns whether the visible text changed.

  // Removes up to n code points (as tavelo::decodeCodePoints counts them) from the end: the
  // composing text first, then the committed text before it.
  bool removeLast(std::int64_t n);
  // Removes `remove` code points as removeLast does, then adds text to the composing text.
  bool compose(std::int64_t remove, std::string_view text);
  // Text takes the composing text's place and is committed; nothing is composing afterwards.
  bool commit(std::string_view text);

  // The whole visible text: the committed text followed by the composing text.
  const std::string& text() const { return text_; }
  std::string_view composing() const { return std::string_view(text_).substr(composingStart_); }

 private:
  std::string text_;
  std::size_t composingStart_ = 0;  // byte offset in text_ where the composing text begins
};

}  // namespace tavelo::device
