/*
 * Runs lists of path parts through joinPath and compares each result with the expected cleaned
 * path.
 */
#include <gtest/gtest.h>

#include "platform/paths.h"

namespace tavelo::platform {
namespace {

// A ".." at the root vanishes, giving /x, while a relative path keeps it: "rel/.." cancels out and
// "../x" remains.
TEST(JoinPath, JoinsAndCleansLexically) {
  struct Case {
    std::initializer_list<std::string_view> parts;
    std::string path;
  } cases[] = {
      {{"/home/u/.config", "tavelokeyboard", "last_ip.txt"},
       "/home/u/.config/tavelokeyboard/last_ip.txt"},
      {{"/a//b/", "./c"}, "/a/b/c"},
      {{"/a/b/../c", "d"}, "/a/c/d"},
      {{"/..", "x"}, "/x"},
      {{"rel/..", "../x"}, "../x"},
      {{"", "a", ""}, "a"},
      {{".", "."}, "."},
  };
  for (const auto& c : cases) EXPECT_EQ(joinPath(c.parts), c.path);
}

}  // namespace
}  // namespace tavelo::platform
