#include "commands/text_diff.h"

#include <algorithm>
#include <cstring>

#include "core/text/utf8.h"

namespace tavelo {
namespace {

bool isCont(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t commonPrefixBytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// A byte that is not a continuation byte always starts a decoding step, so equal bytes up to
// such a position decode to equal code points on both sides.
bool isStepStart(std::string_view s, std::size_t pos) {
  return pos == s.size() || !isCont(s[pos]);
}

}  // namespace

TextDiff diffText(std::string_view oldText, std::string_view newText) {
  // Prefix: skip equal bytes quickly, back up to a shared step start, then compare code points.
  std::size_t pa = commonPrefixBytes(oldText, newText);
  while (pa > 0 && !(isStepStart(oldText, pa) && isStepStart(newText, pa))) --pa;
  std::size_t pb = pa;
  while (pa < oldText.size() && pb < newText.size()) {
    const auto a = decodeUtf8At(oldText, pa);
    const auto b = decodeUtf8At(newText, pb);
    if (a.cp != b.cp) break;
    pa += a.len;
    pb += b.len;
  }

  // The phone applies a change at its cursor, the end of what it was sent, so everything after
  // the first changed code point is deleted and sent again: a change in the middle lands there.
  const std::string_view restA = oldText.substr(pa), restB = newText.substr(pb);
  return {static_cast<std::int64_t>(countCodePoints(restA)), toValidUtf8(restB)};
}

std::string_view withoutLastCodePoints(std::string_view text, std::int64_t n) {
  if (n <= 0) return text;
  const auto count = static_cast<std::int64_t>(countCodePoints(text));
  if (n >= count) return text.substr(0, 0);
  std::size_t pos = 0;
  for (std::int64_t kept = 0; kept < count - n; ++kept) pos += decodeUtf8At(text, pos).len;
  return text.substr(0, pos);
}

}  // namespace tavelo
