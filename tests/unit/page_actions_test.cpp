#include "commands/page_actions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace tavelo {
namespace {

// The page names its actions where it posts them: post("saveIP", …), sendText("realtime"),
// sendCommand("clear", …) and sendText's default. Each must be a row of the table, or the
// host would answer it with "unknown action".
TEST(PageActions, EveryActionThePagePostsHasARow) {
  std::ifstream in(std::string(TAVELO_SOURCE_DIR) + "/src/page/input_page.html");
  ASSERT_TRUE(in) << "the input page's source";
  std::stringstream page;
  page << in.rdbuf();
  const std::string text = page.str();
  const std::regex named(R"re((?:post|sendText|sendCommand)\("(\w+)"|action = "(\w+)")re");
  std::set<std::string> posted;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), named);
       it != std::sregex_iterator(); ++it) {
    posted.insert((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
  }
  // The page's own actions, as far as the pattern finds them: a page rewritten past it fails
  // here rather than passing with nothing checked.
  EXPECT_GE(posted.size(), 6u);
  for (const std::string& action : posted) {
    EXPECT_NE(findPageAction(action), nullptr) << action << " has no row";
  }
  EXPECT_EQ(findPageAction("Insert"), nullptr) << "names are case-sensitive";
}

}  // namespace
}  // namespace tavelo
