/*
 * Pins the JSON writer's output byte for byte: how a string is escaped, where a text is cut to fit
 * a budget, and how an object is laid out. The cut is checked against jsonStringLiteral itself, so
 * the budget test means something only while the fixed literals of the first test hold.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/json/json_writer.h"
#include "core/text/utf8.h"

namespace tavelo {
namespace {

TEST(JsonWriter, StringEscapesAreSafeInsideHtml) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"<script>&", R"("\u003cscript\u003e\u0026")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"\n\r\t\x01", R"("\n\r\t\u0001")"},
      {"你好😀", "\"你好😀\""},
      {"a\xffz\xe4\xbd", R"("a\ufffdz\ufffd\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonStringLiteral(c.in), c.out) << c.in;
}

// Every budget of every text: the cut falls on a code point boundary, the escaped prefix fits,
// and the prefix one code point longer would not.
TEST(JsonWriter, PrefixFittingCutsAtTheLastCodePointThatFits) {
  const std::string texts[] = {"abc",           "a\"b\\c<&>",     "你好😀x",
                               "\n\x01\u2028z", "a\xffz\xe4\xbd", std::string(3, '\0') + "末"};
  const auto escaped = [](std::string_view s) { return jsonStringLiteral(s).size() - 2; };
  for (const std::string& text : texts) {
    // Offsets between code points, both ends included: "你好😀x" gives 0, 3, 6, 10, 11.
    std::vector<std::size_t> bounds{0};
    while (bounds.back() < text.size()) {
      bounds.push_back(bounds.back() + decodeUtf8At(text, bounds.back()).len);
    }
    for (std::size_t budget = 0; budget <= escaped(text) + 1; ++budget) {
      const std::size_t cut = jsonPrefixFitting(text, budget);
      const auto at = std::find(bounds.begin(), bounds.end(), cut);
      ASSERT_NE(at, bounds.end()) << text << " cut inside a code point at " << cut;
      EXPECT_LE(escaped(text.substr(0, cut)), budget) << text << " " << budget;
      // A cut before the end is not the last bound, so at + 1 can be read.
      if (cut < text.size()) {
        EXPECT_GT(escaped(text.substr(0, *(at + 1))), budget) << text << " " << budget;
      }
    }
  }
}

// Byte order puts "Z" (0x5A) ahead of "delete" (0x64).
TEST(JsonWriter, ObjectIsCompactWithMembersInByteOrder) {
  const Payload body = {{"ts", std::string("1700000000")},
                        {"delete", std::int64_t{2}},
                        {"insert", std::string("p")},
                        {"keyId", std::string("desktop-v1")},
                        {"nonce", std::string("00")},
                        {"sig", std::string("c2ln")},
                        {"Z", std::int64_t{-5}}};
  EXPECT_EQ(
      writeJsonObject(body),
      R"({"Z":-5,"delete":2,"insert":"p","keyId":"desktop-v1","nonce":"00","sig":"c2ln","ts":"1700000000"})");
  EXPECT_EQ(writeJsonObject({}), "{}");
}

}  // namespace
}  // namespace tavelo
