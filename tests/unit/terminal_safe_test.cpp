/*
 * Compares two filters for text shown to the user with literal results. terminalSafe keeps line
 * breaks and tabs and replaces other controls with U+FFFD, while singleLineSafe also turns line
 * breaks into a visible sign and replaces tabs and bidirectional controls.
 */
#include <gtest/gtest.h>

#include "core/text/utf8.h"

namespace tavelo {
namespace {

// Only the control itself is replaced: "[31m" stays as harmless text once its escape byte is gone.
// The NUL case passes a length, since the literal would otherwise end at the NUL.
TEST(TerminalSafe, ReplacesEveryControlThatCanDriveATerminal) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain 你好 😀", "plain 你好 😀"},
      {"two\nlines\tand a tab", "two\nlines\tand a tab"},
      {"\x1b[31mred\x1b[0m", fffd + "[31mred" + fffd + "[0m"},
      {"\x1b]0;title\x07", fffd + "]0;title" + fffd},
      {"over\rwrite\b", "over" + fffd + "write" + fffd},
      {std::string("nul\0x", 5), "nul" + fffd + "x"},
      {"del\x7f", "del" + fffd},
      {"c1 \xc2\x9b"
       "31m \xc2\x85",
       "c1 " + fffd + "31m " + fffd},  // CSI and NEL as code points
      {"raw \x9b"
       "31m",
       "raw " + fffd + "31m"},  // a lone C1 byte
      {"\xc2\xa0nbsp stays", "\xc2\xa0nbsp stays"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminalSafe(c.in), c.out) << c.in;
}

// CR LF counts as one break, so "\n\r\n" gives two signs, not three. U+2028 and U+2029 are breaks
// as well.
TEST(SingleLineSafe, KeepsQuotedTextOnItsLineAndInItsOrder) {
  const std::string fffd = "\xEF\xBF\xBD", lineBreak = "\u21B5";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain 你好 😀 \xc2\xa0", "plain 你好 😀 \xc2\xa0"},
      {"a\r\nb\nc\rd", "a" + lineBreak + "b" + lineBreak + "c" + lineBreak + "d"},
      {"\n\r\n", lineBreak + lineBreak},
      {"x\u2028y\u2029z", "x" + lineBreak + "y" + lineBreak + "z"},
      {"tab\tvt\x0b"
       "ff\x0c",
       "tab" + fffd + "vt" + fffd + "ff" + fffd},
      {"\x1b[31mred", fffd + "[31mred"},
      {std::string("nul\0del\x7f", 8), "nul" + fffd + "del" + fffd},
      {"nel\xc2\x85"
       "csi\xc2\x9b",
       "nel" + fffd + "csi" + fffd},
      {"\u202Eevil\u202C \u200E\u200F\u061C\u2066\u2067\u2068\u2069\u202A\u202B\u202D",
       fffd + "evil" + fffd + " " + fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd +
           fffd},
      {"\xff raw", fffd + " raw"},
  };
  for (const auto& c : cases) EXPECT_EQ(singleLineSafe(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tavelo
