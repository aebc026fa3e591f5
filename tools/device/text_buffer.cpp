#include "text_buffer.h"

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
  text_.resize(n >= count ? 0 : starts[static_cast<std::size_t>(count - n)]);
  return true;
}

}  // namespace tavelo::device
