#include <gtest/gtest.h>

#include <random>

#include "commands/text_diff.h"
#include "core/text/utf8.h"

namespace tavelo {
namespace {

// The straightforward definition, on fully decoded code points: common prefix, then the rest.
TextDiff referenceDiff(std::string_view oldText, std::string_view newText) {
  const auto a = decodeCodePoints(oldText), b = decodeCodePoints(newText);
  std::size_t p = 0;
  while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
  return {static_cast<std::int64_t>(a.size() - p), encodeUtf8(b.data() + p, b.data() + b.size())};
}

TEST(DiffText, WorkedResults) {
  struct Case {
    std::string oldText, newText;
    TextDiff diff;
  } cases[] = {
      {"", "你好", {0, "你好"}},
      {"你好", "你好吗", {0, "吗"}},
      {"你好吗", "你好", {1, ""}},
      {"hello", "help", {2, "p"}},
      {"abc", "abXc", {1, "Xc"}},  // the phone ends with "abXc"
      {"aXb", "aYb", {2, "Yb"}},
      {"aa", "aaa", {0, "a"}},
      {"aab", "ab", {2, "b"}},
      {"ab😀", "ab", {1, ""}},
      {"abc", "", {3, ""}},
      {"abc", "abc", {0, ""}},
      // Ill-formed bytes: one U+FFFD each, sent as U+FFFD.
      {"a", "a\xff\xfe", {0, "\uFFFD\uFFFD"}},
      {"a\xff", "a\xfe", {0, ""}},                // both are U+FFFD
      {"a\xff", "a\uFFFD", {0, ""}},              // a real U+FFFD is the same code point
      {"x\xe4\xbd", "x\xe4\xbd\xa0", {2, "你"}},  // completing a sequence changes two points
      {"你好", "你\xe5", {1, "\uFFFD"}},
      {"😀😀", "😀😃😀", {1, "😃😀"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diffText(c.oldText, c.newText), c.diff) << c.oldText << " -> " << c.newText;
    EXPECT_EQ(referenceDiff(c.oldText, c.newText), c.diff) << c.oldText << " -> " << c.newText;
  }
}

TEST(DiffText, AgreesWithTheDefinitionOnRandomEdits) {
  // Short alphabets with multi-byte and ill-formed pieces make byte shortcuts go wrong.
  const std::string pieces[] = {"a",    "b",    "你",   "好",   "😀",
                                "\xff", "\xe4", "\xbd", "\xa0", "\xef\xbf\xbd"};
  std::mt19937 rng(1234);
  auto randomText = [&](int maxLen) {
    std::string s;
    for (int n = std::uniform_int_distribution<>(0, maxLen)(rng); n > 0; --n)
      s += pieces[rng() % 10];
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string a = randomText(8);
    std::string b = a;
    const std::size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
    b = b.substr(0, at) + randomText(3) + b.substr(std::min(b.size(), at + rng() % 3));
    ASSERT_EQ(diffText(a, b), referenceDiff(a, b))
        << testing::PrintToString(a) << " -> " << testing::PrintToString(b);
  }
}

TEST(DiffText, LargeTextChangedInTheMiddle) {
  std::string oldText;
  for (int i = 0; i < 500000; ++i) oldText += i % 2 ? "字" : "a";
  std::string newText = oldText;
  newText.insert(newText.size() / 2 + 1, "XYZ");  // between an "a" and a "字"
  const std::string tail = oldText.substr(oldText.size() / 2 + 1);
  const auto tailPoints = static_cast<std::int64_t>(countCodePoints(tail));
  EXPECT_EQ(diffText(oldText, newText), (TextDiff{tailPoints, "XYZ" + tail}));
  EXPECT_EQ(diffText(newText, oldText), (TextDiff{tailPoints + 3, tail}));
}

// What a record keeps when the device deletes from the end: counted as diffText counts.
TEST(WithoutLastCodePoints, CutsWholeCodePointsFromTheEnd) {
  struct Case {
    std::string text;
    std::int64_t n;
    std::string kept;
  } cases[] = {
      {"你好😀", 1, "你好"},
      {"你好😀", 2, "你"},
      {"你好😀", 3, ""},
      {"你好😀", 9, ""},
      {"abc", 0, "abc"},
      {"abc", -2, "abc"},
      {"", 1, ""},
      {"a\xff\xfe", 1, "a\xff"},  // each ill-formed byte counts one
      {"x\xe4\xbd", 1, "x\xe4"},
      {"\xe4\xbd\xa0"
       "b",
       1, "\xe4\xbd\xa0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withoutLastCodePoints(c.text, c.n), c.kept)
        << testing::PrintToString(c.text) << " minus " << c.n;
  }
}

}  // namespace
}  // namespace tavelo
