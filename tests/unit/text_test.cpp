/*
 * Checks the UTF-8 helpers against literal results: decoding and counting code points, trimming,
 * and conversion to and from UTF-16. The ill-formed input matters most, as decoding, counting and
 * repair must agree on how many replacement characters it yields.
 */
#include <gtest/gtest.h>

#include "core/text/utf8.h"

namespace tavelo {
namespace {

// A bad sequence is not merged into one mark: the two bytes left of a cut-off character give two
// U+FFFD, and an encoded surrogate gives three.
TEST(Utf8, EachIllFormedByteCountsAsOneReplacementChar) {
  struct Case {
    std::string text;
    std::u32string codePoints;
  } cases[] = {
      {"", U""},
      {"a你😀", U"a你😀"},
      {"\xff", U"\uFFFD"},
      {"a\xe4\xbd", U"a\uFFFD\uFFFD"},                    // truncated three-byte sequence
      {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},            // surrogate, not allowed in UTF-8
      {"\xc0\xaf", U"\uFFFD\uFFFD"},                      // overlong
      {"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\x80z", U"\uFFFDz"},
  };
  for (const auto& c : cases) {
    const auto got = decodeCodePoints(c.text);
    EXPECT_EQ(std::u32string(got.begin(), got.end()), c.codePoints) << c.text;
    EXPECT_EQ(countCodePoints(c.text), c.codePoints.size()) << c.text;
  }
  EXPECT_EQ(toValidUtf8("a\xe4\xbd"), "a\uFFFD\uFFFD");
}

TEST(Utf8, TrimRemovesExactlyUnicodeWhiteSpace) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {" \t\n\v\f\r10.0.0.2\r\n", "10.0.0.2"},
      {"\u3000\u00a0\u0085\u1680\u2000\u200a\u2028\u2029\u202f\u205f x y \u3000", "x y"},
      {"\ufeff10.0.0.2", "\ufeff10.0.0.2"},  // a byte-order mark is no white space
      {"\u200b1\u200b", "\u200b1\u200b"},    // zero-width space is not White_Space
      {"  ", ""},
      {"\xe3\x80\x80\x80", "\x80"},  // a stray byte is no white space
      {"\xff \xff", "\xff \xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimWhiteSpace(c.in), c.out) << c.in;
}

// Strict conversion loses a lone surrogate to U+FFFD. With wtf8 set, 0xD800 becomes ed a0 80 and
// comes back unchanged; read without the flag, those three bytes are ill-formed and give three
// U+FFFD.
TEST(Utf16, RoundTripsAndWtf8KeepsLoneSurrogates) {
  EXPECT_EQ(utf8ToUtf16("a你😀"), u"a你😀");
  EXPECT_EQ(utf16ToUtf8(u"a你😀"), "a你😀");
  EXPECT_EQ(utf8ToUtf16("\xff"), u"\uFFFD");

  const std::u16string lone = {u'x', 0xD800, u'y', 0xDC00};
  EXPECT_EQ(utf16ToUtf8(lone), "x\uFFFDy\uFFFD");
  const std::string wtf8 = utf16ToUtf8(lone, /*wtf8=*/true);
  EXPECT_EQ(wtf8, "x\xed\xa0\x80y\xed\xb0\x80");
  EXPECT_EQ(utf8ToUtf16(wtf8, /*wtf8=*/true), lone);
  EXPECT_EQ(utf8ToUtf16(wtf8),
            (std::u16string{u'x', 0xFFFD, 0xFFFD, 0xFFFD, u'y', 0xFFFD, 0xFFFD, 0xFFFD}));
}

}  // namespace
}  // namespace tavelo
