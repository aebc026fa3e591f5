#include "commands/text_diff.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

std::size_t commonSuffixBytes(std::string_view a, std::string_view b, std::size_t limit) {
  std::size_t i = 0;
  const char* ea = a.data() + a.size();
  const char* eb = b.data() + b.size();
  for (; i + 8 <= limit; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, ea - i - 8, 8);
    std::memcpy(&y, eb - i - 8, 8);
    if (x != y) break;
  }
  while (i < limit &&
         ea[-1 - static_cast<std::ptrdiff_t>(i)] == eb[-1 - static_cast<std::ptrdiff_t>(i)])
    ++i;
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

  // Suffix: equal trailing bytes outside the prefix, moved forward to a step start.
  const std::string_view restA = oldText.substr(pa), restB = newText.substr(pb);
  std::size_t s = commonSuffixBytes(restA, restB, std::min(restA.size(), restB.size()));
  while (s > 0 && isCont(restA[restA.size() - s])) --s;

  // Only the changed stretch is decoded; it finishes the suffix in code points.
  const auto midA = decodeCodePoints(restA.substr(0, restA.size() - s));
  const auto midB = decodeCodePoints(restB.substr(0, restB.size() - s));
  std::size_t ea = midA.size(), eb = midB.size();
  while (ea > 0 && eb > 0 && midA[ea - 1] == midB[eb - 1]) {
    --ea;
    --eb;
  }
  return {static_cast<std::int64_t>(ea), encodeUtf8(midB.data(), midB.data() + eb)};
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
