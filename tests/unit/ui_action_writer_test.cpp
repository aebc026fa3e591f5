#include "core/json/ui_action_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/json/ui_action_reader.h"
#include "core/text/utf8.h"

namespace tavelo {
namespace {

// Pieces that each need their own care in JSON or UTF-8: quotes, backslashes, control
// characters, the separators JavaScript treats as line ends, characters beyond the BMP, HTML's
// specials, and bytes that are no UTF-8 at all.
const std::string kPieces[] = {
    "a",           "键盘",    "\"",   "\\",           "\n",           "\r\n", "\t",
    "\x01",        "\x1f",    "\x7f", "\xe2\x80\xa8", "\xe2\x80\xa9", "😀",    "</script>",
    "&amp;",       "\\u0041", "\xff", "\xc3",         "\xed\xa0\x80", " ",    "",
    "\xef\xbb\xbf"};

std::string randomText(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> count(0, 12);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::string out;
  for (std::size_t n = count(rng); n > 0; --n) out += kPieces[piece(rng)];
  return out;
}

TEST(UiActionWriter, WhatItWritesReadsBackAsTheSameAction) {
  std::mt19937 rng(20261218);
  for (int i = 0; i < 2000; ++i) {
    const UiAction sent{randomText(rng), randomText(rng), randomText(rng)};
    const std::string message = encodeUiAction(sent);
    const auto read = decodeUiAction(message);
    ASSERT_TRUE(read.ok()) << message << ": " << read.error().message();
    // Bytes that are no UTF-8 travel as U+FFFD, as the page's own strings would.
    EXPECT_EQ(read->action, toValidUtf8(sent.action)) << message;
    EXPECT_EQ(read->ip, toValidUtf8(sent.ip)) << message;
    EXPECT_EQ(read->text, toValidUtf8(sent.text)) << message;
  }
}

TEST(UiActionWriter, WritesTheMessageAsThePageDoes) {
  EXPECT_EQ(encodeUiAction("insert", "192.168.1.5", "你好\n"),
            R"({"action":"insert","ip":"192.168.1.5","text":"你好\n"})");
}

}  // namespace
}  // namespace tavelo
