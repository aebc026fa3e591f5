/*
 * Decodes, checks, repairs and converts text on top of one decoder, decodeUtf8At. The functions
 * that read UTF-8 forward step by the length it returns. An ill-formed byte comes back as the
 * replacement character with length 1, so a walk moves past it and still reaches the end. A U+FFFD
 * that is really in the text has length 3, and the length is how callers tell the two apart.
 */
#include "core/text/utf8.h"

namespace tavelo {
namespace {

bool isCont(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

// pos must be less than s.size(), because the lead byte is read without a check. The narrowed
// limits on the second byte keep out overlong forms, surrogates and values above U+10FFFF. The
// length returned is never 0, which the loops stepping by it depend on.
DecodedChar decodeUtf8At(std::string_view s, std::size_t pos, bool allowSurrogates) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const std::size_t left = s.size() - pos;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  constexpr DecodedChar bad{kReplacementChar, 1};
  // 0x80 to 0xBF are continuation bytes with no lead before them; 0xC0 and 0xC1 could only begin
  // overlong forms of ASCII.
  if (b0 < 0xC2) return bad;
  if (b0 < 0xE0) {
    if (left < 2 || !isCont(p[1])) return bad;
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F)), 2};
  }
  if (b0 < 0xF0) {
    if (left < 3) return bad;
    unsigned char lo = 0x80, hi = 0xBF;
    // After 0xE0, a second byte under 0xA0 would spell a value below U+0800, which belongs in two
    // bytes.
    if (b0 == 0xE0) lo = 0xA0;
    // 0xED followed by 0xA0 or more spells U+D800 to U+DFFF, accepted only when the caller asks
    // for surrogates.
    if (b0 == 0xED && !allowSurrogates) hi = 0x9F;
    if (p[1] < lo || p[1] > hi || !isCont(p[2])) return bad;
    return {static_cast<char32_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)), 3};
  }
  if (b0 < 0xF5) {
    if (left < 4) return bad;
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xF0 needs at least 0x90 next to reach U+10000, and 0xF4 with more than 0x8F would go beyond
    // U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
    if (p[1] < lo || p[1] > hi || !isCont(p[2]) || !isCont(p[3])) return bad;
    return {static_cast<char32_t>(((b0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) |
                                  ((p[2] & 0x3F) << 6) | (p[3] & 0x3F)),
            4};
  }
  return bad;
}

std::vector<char32_t> decodeCodePoints(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto d = decodeUtf8At(s, i);
    out.push_back(d.cp);
    i += d.len;
  }
  return out;
}

// Agrees with decodeCodePoints(s).size(), ill-formed bytes counting one each, but allocates
// nothing.
std::size_t countCodePoints(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      i += decodeUtf8At(s, i).len;
    }
  }
  return n;
}

// Surrogates are not refused: they take the three-byte branch, which utf16ToUtf8 needs for its
// WTF-8 form. U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    appendUtf8(out, kReplacementChar);
  }
}

std::string encodeUtf8(const char32_t* begin, const char32_t* end) {
  std::string out;
  out.reserve(static_cast<std::size_t>(end - begin));
  for (const char32_t* p = begin; p != end; ++p) appendUtf8(out, *p);
  return out;
}

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto d = decodeUtf8At(s, i);
    if (d.cp == kReplacementChar && d.len == 1) return false;
    i += d.len;
  }
  return true;
}

std::string toValidUtf8(std::string_view s) {
  std::string out;
  // Only a first estimate: each ill-formed byte grows to three, so the string may have to grow
  // too.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto d = decodeUtf8At(s, i);
    if (d.cp == kReplacementChar && d.len == 1) {
      appendUtf8(out, kReplacementChar);
    } else {
      out.append(s.substr(i, d.len));
    }
    i += d.len;
  }
  return out;
}

std::u16string utf8ToUtf16(std::string_view s, bool wtf8) {
  std::u16string out;
  // Enough for any input: one to three bytes give one unit, and four bytes give two.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto d = decodeUtf8At(s, i, wtf8);
    i += d.len;
    if (d.cp >= 0x10000) {
      // U+1F600 leaves v = 0xF600; its top ten bits, 0x3D, give D83D and its low ten, 0x200, give
      // DE00.
      const char32_t v = d.cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(d.cp));
    }
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view s, bool wtf8) {
  std::string out;
  // Three bytes per unit is the worst case, since a surrogate pair turns two units into four
  // bytes.
  out.reserve(s.size() * 3);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char32_t u = s[i];
    // Only a high surrogate directly followed by a low one forms a pair; any other surrogate
    // counts as lone.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000 && !wtf8) {
      appendUtf8(out, kReplacementChar);
    } else {
      appendUtf8(out, u);  // a lone surrogate lands here in WTF-8 form
    }
  }
  return out;
}

// U+200B and U+FEFF are not in the set, so a leading byte order mark stops trimWhiteSpace.
bool isWhiteSpace(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The result points into s and is valid only as long as its buffer. Ill-formed bytes are kept and
// end the trimming on their side.
std::string_view trimWhiteSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto d = decodeUtf8At(s, begin);
    if ((d.cp == kReplacementChar && d.len == 1) || !isWhiteSpace(d.cp)) break;
    begin += d.len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last sequence (at most four bytes), then check that it
    // decodes to exactly the bytes up to end.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    const auto d = decodeUtf8At(s, start);
    // For a final U+3000 (E3 80 80), start lands on E3 and the length 3 reaches end. For a space
    // followed by a stray 0x80, start lands on the space, its length 1 falls short, and both bytes
    // stay.
    if (start + d.len != end || (d.cp == kReplacementChar && d.len == 1) || !isWhiteSpace(d.cp)) {
      break;
    }
    end = start;
  }
  return s.substr(begin, end - begin);
}

// Line feed and tab pass, but a carriage return is replaced like the other controls. U+0080 to
// U+009F count too, since some terminals obey them as they do escape sequences.
std::string terminalSafe(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const DecodedChar c = decodeUtf8At(s, i);
    const bool control = (c.cp < 0x20 && c.cp != '\n' && c.cp != '\t') || c.cp == 0x7F ||
                         (c.cp >= 0x80 && c.cp <= 0x9F);
    appendUtf8(out, control ? kReplacementChar : c.cp);
    i += c.len;
  }
  return out;
}

namespace {

bool isBidiControl(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

// Stricter than terminalSafe: a tab is replaced as well, and so are the direction controls, which
// could make text display in another order than it is stored.
std::string singleLineSafe(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const DecodedChar c = decodeUtf8At(s, i);
    i += c.len;
    if (c.cp == '\r' || c.cp == '\n' || c.cp == 0x2028 || c.cp == 0x2029) {
      // CR LF is one line break, so its second half is skipped and only one sign appears.
      if (c.cp == '\r' && i < s.size() && s[i] == '\n') ++i;
      out += "\u21B5";
      continue;
    }
    const bool control = c.cp < 0x20 || c.cp == 0x7F || (c.cp >= 0x80 && c.cp <= 0x9F);
    appendUtf8(out, control || isBidiControl(c.cp) ? kReplacementChar : c.cp);
  }
  return out;
}

}  // namespace tavelo
