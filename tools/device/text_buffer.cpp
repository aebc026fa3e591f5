/*
 * Edits one UTF-8 string that holds committed and composing text back to back, with
 * composingStart_ as the border, never past the end.
 */
#include "text_buffer.h"

#include <algorithm>
#include <vector>

#include "core/text/utf8.h"

namespace tavelo::device {

bool TextBuffer::removeLast(std::int64_t n) {
  if (n <= 0 || text_.empty()) return false;
  // Byte offset of every code point, so the cut lands on a code point boundary.
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < text_.size(); pos += decodeUtf8At(text_, pos).len) {
    starts.push_back(pos);
  }
  const auto count = static_cast<std::int64_t>(starts.size());
  // For "aé中" starts is 0, 1, 3: n = 1 cuts at byte 3, n = 3 or more empties the text.
  text_.resize(n >= count ? 0 : starts[static_cast<std::size_t>(count - n)]);
  // A cut into the committed text pulls the border back; otherwise substr in composing() would
  // throw.
  composingStart_ = std::min(composingStart_, text_.size());
  return true;
}

bool TextBuffer::compose(std::int64_t remove, std::string_view text) {
  const bool removed = removeLast(remove);
  text_ += text;
  return removed || !text.empty();
}

bool TextBuffer::commit(std::string_view text) {
  const bool changed = composing() != text;
  text_.resize(composingStart_);
  text_ += text;
  composingStart_ = text_.size();
  return changed;
}

}  // namespace tavelo::device
