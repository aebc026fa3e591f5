// UTF-8 helpers. Every byte that is not part of a well-formed UTF-8 sequence counts as one
// U+FFFD, which is how the device protocol counts characters of ill-formed text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavelo {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct DecodedChar {
  char32_t cp;
  std::size_t len;  // bytes consumed, 1 for an ill-formed byte
};

// Decodes the code point at s[pos]. pos must be < s.size(). When allowSurrogates is true the
// three-byte encodings of U+D800..U+DFFF (WTF-8) are accepted as those code points.
DecodedChar decodeUtf8At(std::string_view s, std::size_t pos, bool allowSurrogates = false);

std::vector<char32_t> decodeCodePoints(std::string_view s);
std::size_t countCodePoints(std::string_view s);
void appendUtf8(std::string& out, char32_t cp);
std::string encodeUtf8(const char32_t* begin, const char32_t* end);
// Replaces each ill-formed byte by U+FFFD; returns the input unchanged when it is valid.
std::string toValidUtf8(std::string_view s);
bool isValidUtf8(std::string_view s);

// UTF-16 at the platform boundary. Ill-formed bytes become U+FFFD; with wtf8 a three-byte
// surrogate encoding becomes that single unit.
std::u16string utf8ToUtf16(std::string_view s, bool wtf8 = false);
// Unpaired surrogates become their three-byte WTF-8 form when wtf8 is set, else U+FFFD.
std::string utf16ToUtf8(std::u16string_view s, bool wtf8 = false);

// Text from outside (a device's reply) made safe to print on a terminal: every C0 control but
// line feed and tab, DEL and every C1 control becomes U+FFFD, as does each ill-formed byte, so
// no escape sequence reaches the terminal.
std::string terminalSafe(std::string_view s);

// Text from outside quoted in one of the program's own messages: every C0 and C1 control, DEL
// and each bidirectional control (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069)
// becomes U+FFFD, and each line break (CR, LF, CRLF, U+2028, U+2029) one "↵", so it neither
// starts a line of its own nor reorders the text around it.
std::string singleLineSafe(std::string_view s);

// Unicode White_Space property.
bool isWhiteSpace(char32_t cp);
// Removes leading and trailing White_Space code points; inner space and a BOM stay.
std::string_view trimWhiteSpace(std::string_view s);

}  // namespace tavelo
