// Every tool explains itself in Chinese, like its other messages, while the names a person
// types (commands, options, fault modes) stay as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

// Names are looked for anywhere in the help text, so their order and layout are free, but an entry
// with a space, such as "status CODE", must appear with exactly that spacing.
TEST(ToolHelp, IsChineseAndListsWhatCanBeTyped) {
  TempProfile profile;
  const struct {
    const char* tool;
    std::vector<std::string> names;
  } tools[] = {
      {"tavelo-key",
       {"generate", "import", "export", "public", "remove", "--force", "--qr", "--svg"}},
      {"tavelo-send",
       {"--ip", "--json", "--stdin", "saveIP", "insert", "realtime", "realtimeDelete", "delete",
        "clear", "return"}},
      {"tavelo-device",
       {"--listen", "--public-key", "--log", "--random-delay-ms", "--control", "none", "refuse",
        "status CODE", "hang", "close-after-apply", "close-before-read"}},
      {"tavelo-page", {"--pairing", "OUTPUT"}},
  };
  for (const auto& t : tools) {
    SCOPED_TRACE(t.tool);
    const auto r = runTool({t.tool, "--help"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_TRUE(r.out.starts_with(std::string("用法：") + t.tool)) << r.out;
    EXPECT_EQ(r.out.find("usage"), std::string::npos) << r.out;
    for (const auto& name : t.names) {
      EXPECT_NE(r.out.find(name), std::string::npos) << name << " missing in\n" << r.out;
    }
  }
}

// tavelo-page prints the usage itself below the fault, where tavelo-send only points to --help;
// both exit with 2. In the last row a.html passes as the one file name allowed, so the error has
// to name b.html.
TEST(ToolHelp, PageUsageErrorsNameTheProblemAboveTheUsage) {
  TempProfile profile;
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"tavelo-page", "--bogus"}, "未知选项：--bogus"},
      {{"tavelo-page", "--pairing", "--pairing"}, "重复的选项：--pairing"},
      {{"tavelo-page", "a.html", "b.html"}, "多余的参数：b.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    const auto r = runTool(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    // The line feed after the problem pins where the first line ends: "tavelo-page: 多余的参数：b.html"
    // must be followed at once by the usage, with nothing in between.
    EXPECT_TRUE(r.err.starts_with("tavelo-page: " + c.problem + "\n用法：")) << r.err;
  }
}

}  // namespace
}  // namespace tavelo::testing
