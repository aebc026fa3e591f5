#include <gtest/gtest.h>

#include "core/text/utf8.h"

namespace tavelo {
namespace {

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

}  // namespace
}  // namespace tavelo
