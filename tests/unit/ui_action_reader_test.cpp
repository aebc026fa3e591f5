/*
 * Feeds JSON messages to decodeUiAction and checks either the three decoded fields or the byte
 * offset named in the error. A table built by ok and err covers single rules one by one. A second
 * test joins random pieces with known decoded forms into one string value, to reach alignments the
 * table doesn't.
 */
#include "core/json/ui_action_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavelo {
namespace {

// A macro and not a constant, so that it joins the string literals beside it at compile time.
#define FFFD "\xef\xbf\xbd"

// The largest size_t, which no offset in these messages can reach.
constexpr std::size_t kOk = static_cast<std::size_t>(-1);

// One message and its outcome. want is compared only when errorAt is kOk, so err leaves it empty.
struct Case {
  const char* name;
  std::string message;
  std::size_t errorAt = kOk;  // byte offset the error must name, or kOk for success
  UiAction want = {};
};

Case ok(const char* name, std::string message, UiAction want) {
  return {name, std::move(message), kOk, std::move(want)};
}
Case err(const char* name, std::string message, std::size_t at) {
  return {name, std::move(message), at};
}

// Opens depth arrays and closes them again: nested(2) is "[[]]".
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The message names exactly this offset ("byte 1" must not pass for "byte 14").
bool mentionsOffset(const std::string& message, std::size_t at) {
  const std::string needle = "byte " + std::to_string(at);
  // A hit may be only the start of a longer number, so the search goes on one byte further until a
  // hit ends the text or is followed by something other than a digit.
  for (std::size_t i = message.find(needle); i != std::string::npos;
       i = message.find(needle, i + 1)) {
    const std::size_t after = i + needle.size();
    if (after == message.size() || message[after] < '0' || message[after] > '9') return true;
  }
  return false;
}

// Accepted messages show that the three known names match in any ASCII case and also when spelled
// with escapes, that the last string for a name wins, and that null changes nothing. Unknown names
// are skipped, but their values must still be valid JSON. The object itself is one level of depth,
// so kMaxJsonDepth - 1 arrays inside it just fit.
std::vector<Case> cases() {
  // A wrong type is named at the start of its value and an unterminated string at its opening
  // quote. A syntax error wins even when it comes later: in {"text":1,"x":} the type error is at
  // 8, but 14 is reported. In the depth cases the arrays begin at byte 5, so bracket number
  // kMaxJsonDepth stands at 5 + kMaxJsonDepth - 1. With 100000 brackets the offset is the same, as
  // the first one too deep is what counts.
  return {
      ok("plain", R"({"action":"insert","ip":"1.2.3.4","text":"hi"})", {"insert", "1.2.3.4", "hi"}),
      ok("keys in other cases", R"({"ACTION":"a","Ip":"b","tExt":"c"})", {"a", "b", "c"}),
      ok("last string wins across cases", R"({"action":"a","ACTION":"b","Action":"c"})",
         {"c", "", ""}),
      ok("later null keeps earlier", R"({"text":"x","TEXT":null,"ip":null})", {"", "", "x"}),
      ok("empty object", "{}", {}),
      ok("unknown keys ignored", R"({"texts":"a","actio":"b","":"c","ıp":"d"})", {}),
      ok("unknown key with nested values",
         R"({"x":{"a":[1,-0,2.5e-3,4E+2,true,false,null,{"b":"c"},[]]},"action":"go"})",
         {"go", "", ""}),
      ok("escaped key matches", R"({"\u0074ext":"x","te\u0058t":"y"})", {"", "", "y"}),
      ok("key with ill-formed byte does not match",
         "{\"te\xff"
         "xt\":\"x\"}",
         {}),
      ok("space around and inside", " \t\r\n{ \"ip\" :\"a\" , \"text\"\n:\t\"b\" } \n",
         {"", "a", "b"}),
      ok("top-level null", " null ", {}),
      ok("escapes", R"({"text":"\"\\\/\b\f\n\r\t\u003c\u00E9\u4F60"})",
         {"", "", "\"\\/\b\f\n\r\t<\xc3\xa9\xe4\xbd\xa0"}),
      ok("surrogate pair", R"({"text":"a\ud83d\ude00b\uD83D\uDE00"})",
         {"", "",
          "a\xf0\x9f\x98\x80"
          "b\xf0\x9f\x98\x80"}),
      ok("lone surrogates",
         R"({"text":"\ud800|\udc00|\ud800x|\ud800\u0041|\udc00\ud800|\ud800\ue000"})",
         {"", "", FFFD "|" FFFD "|" FFFD "x|" FFFD "A|" FFFD FFFD "|" FFFD "\xee\x80\x80"}),
      ok("high then pair", R"({"text":"\ud800\ud83d\ude00"})", {"", "", FFFD "\xf0\x9f\x98\x80"}),
      ok("ill-formed UTF-8 in string", "{\"text\":\"\xff\xfe|\xe4\xbd|\xed\xa0\x80|\xc0\xaf\"}",
         {"", "", FFFD FFFD "|" FFFD FFFD "|" FFFD FFFD FFFD "|" FFFD FFFD}),
      ok("ill-formed UTF-8 and escapes", "{\"ip\":\"\\n\xff\\u0041\xe4\xbd\xa0\"}",
         {"", "\n" FFFD "A\xe4\xbd\xa0", ""}),
      ok("DEL and literal U+FFFD stay", "{\"text\":\"\x7f" FFFD "\"}", {"", "", "\x7f" FFFD}),
      ok("long runs with specials at odd places",
         R"({"text":"abcdefghijklmno\"pqrstuvw\\xyz0123456789ABCDEFGHIJ\n"})",
         {"", "", "abcdefghijklmno\"pqrstuvw\\xyz0123456789ABCDEFGHIJ\n"}),
      ok("depth 100 in an ignored key", "{\"x\":" + nested(100) + ",\"text\":\"t\"}",
         {"", "", "t"}),
      ok("depth at the limit", "{\"x\":" + nested(kMaxJsonDepth - 1) + "}", {}),

      err("number for a known key", R"({"action":"insert","ip":"1.2.3.4","text":5})", 41),
      err("boolean for a known key", R"({"ip":true,"text":"x"})", 6),
      err("object for a known key", R"({"text":"x","ACTION":{}})", 21),
      err("array for a known key", R"({"Text":["a"]})", 8),
      err("wrong type is not undone by a later string", R"({"text":1,"text":"x"})", 8),
      err("syntax error wins over an earlier type error", R"({"text":1,"x":})", 14),
      err("invalid JSON inside an ignored key", R"({"x":[1,2,],"action":"a"})", 10),
      err("bad number in an ignored key", R"({"x":01})", 6),
      err("bad fraction", R"({"x":1.})", 7),
      err("bad exponent", R"({"x":1e+})", 8),
      err("bare minus", R"({"x":-})", 6),
      err("bad literal", R"({"x":nul})", 5),
      err("top-level string", R"("text")", 0),
      err("top-level number", " 12", 1),
      err("top-level array", "[]", 0),
      err("top-level true", "true", 0),
      err("empty input", "", 0),
      err("only space", " \n", 2),
      err("trailing garbage", R"({"action":"a"}x)", 14),
      err("second value", "{} {}", 3),
      err("ill-formed UTF-8 after the value", "{}\xff", 2),
      err("ill-formed UTF-8 between tokens", "{\xff\"text\":\"a\"}", 1),
      err("byte order mark", "\xef\xbb\xbf{}", 0),
      err("raw control character in string", "{\"text\":\"a\tb\"}", 10),
      err("raw 0x1f in a long run",
          "{\"text\":\"0123456789abcdef\x1f"
          "0123456789\"}",
          25),
      err("unterminated string", R"({"text":"abc)", 8),
      err("unknown escape", R"({"text":"a\x"})", 10),
      err("short unicode escape", R"({"text":"\u12g4"})", 9),
      err("missing colon", R"({"text" "a"})", 8),
      err("missing comma", R"({"text":"a" "ip":"b"})", 12),
      err("trailing comma in object", R"({"text":"a",})", 12),
      err("unclosed object", R"({"text":"a")", 11),
      err("key not a string", R"({text:"a"})", 1),
      err("depth over the limit", "{\"x\":" + nested(kMaxJsonDepth) + "}", 5 + kMaxJsonDepth - 1),
      err("very deep nesting", "{\"x\":" + nested(100000) + "}", 5 + kMaxJsonDepth - 1),
  };
}

TEST(UiActionReaderTest, DecodesMessagesAndRejectsBadOnes) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Result<UiAction> got = decodeUiAction(c.message);
    // ASSERT guards the branch, because the fields may be read only from a successful result, and
    // the message only from a failed one.
    if (c.errorAt == kOk) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(got->action, c.want.action);
      EXPECT_EQ(got->ip, c.want.ip);
      EXPECT_EQ(got->text, c.want.text);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_TRUE(mentionsOffset(got.error().message(), c.errorAt)) << got.error().message();
    }
  }
}

// Random strings built from pieces whose decoded form is known, so that escapes, multi-byte
// characters and ill-formed bytes land at every offset of the eight-byte scan.
TEST(UiActionReaderTest, DecodesRandomMixedStrings) {
  // The same piece twice: as it stands in the message, and as it must come out.
  struct Piece {
    const char* json;
    const char* text;
  };
  const Piece pieces[] = {
      {"a", "a"},
      {"0123456789abcdefXYZ", "0123456789abcdefXYZ"},
      {"\\n", "\n"},
      {"\\\"", "\""},
      {"\\\\", "\\"},
      {"\\u0041", "A"},
      {"\\ud800", FFFD},
      {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
      {"\xe4\xbd\xa0", "\xe4\xbd\xa0"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\xff", FFFD},
      {"\xe4\xbd", FFFD FFFD},
      {"\x7f", "\x7f"},
      {"/", "/"},
  };
  // A fixed start value gives the same messages on each run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    // The unsigned product wraps at 2^32, which is well defined. The lowest bits of such a
    // generator repeat after short cycles, so the shift drops eight of them before the remainders
    // are taken.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 2000; ++round) {
    std::string json = "{\"text\":\"";
    std::string want;
    // From 0 to 39 pieces; 0 gives the empty string. Pieces of 1 to 19 bytes keep shifting where
    // the next one starts.
    const std::size_t count = next() % 40;
    for (std::size_t k = 0; k < count; ++k) {
      const Piece& p = pieces[next() % std::size(pieces)];
      json += p.json;
      want += p.text;
    }
    json += "\"}";
    const Result<UiAction> got = decodeUiAction(json);
    ASSERT_TRUE(got.ok()) << got.error().message();
    // Stops at the first difference, with the message printed, instead of reporting later rounds
    // as well.
    ASSERT_EQ(got->text, want) << "message: " << json;
  }
}

}  // namespace
}  // namespace tavelo
