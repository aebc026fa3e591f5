// The window's failure notice as its strip shows it: the first failure whole, the later ones
// counted, closed by the phone's next acceptance or by the user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/failure_notice.h"

namespace tavelo {
namespace {

TEST(FailureNotice, ShowsTheFirstFailureWholeAndCountsTheRest) {
  struct Step {
    enum { kFail, kAccepted, kUserClosed } what;
    std::vector<std::string> parts;  // for kFail
  };
  const std::vector<std::string> refused = {"连接不到手机（a）。…", "Connection refused"};
  const std::vector<std::string> partly = {"连接中断，命令没有送达手机。", "curl: (55) x",
                                           "这段文字共 9 个字符，前 3 个已送达手机。"};
  struct Case {
    const char* name;
    std::vector<Step> steps;
    NoticeContent expected;
  } cases[] = {
      {"closed at first", {}, {}},
      {"one failure with its three parts", {{Step::kFail, partly}}, {true, partly, 0}},
      {"later failures counted, the first kept",
       {{Step::kFail, refused}, {Step::kFail, partly}, {Step::kFail, {"IP地址不能为空"}}},
       {true, refused, 2}},
      {"the phone accepting closes it", {{Step::kFail, refused}, {Step::kAccepted, {}}}, {}},
      {"an acceptance while closed changes nothing",
       {{Step::kAccepted, {}}, {Step::kFail, partly}},
       {true, partly, 0}},
      {"a failure after the user closed it opens it again with that failure",
       {{Step::kFail, refused},
        {Step::kFail, refused},
        {Step::kUserClosed, {}},
        {Step::kFail, partly}},
       {true, partly, 0}},
  };
  for (const auto& c : cases) {
    int changes = 0;
    FailureNotice notice([&] { ++changes; });
    int expectedChanges = 0;
    bool open = false;
    for (const auto& step : c.steps) {
      switch (step.what) {
        case Step::kFail:
          notice.report(fail(step.parts));
          ++expectedChanges;
          open = true;
          break;
        case Step::kAccepted:
          notice.phoneAccepted();
          expectedChanges += open;
          open = false;
          break;
        case Step::kUserClosed:
          notice.close();
          expectedChanges += open;
          open = false;
          break;
      }
    }
    const NoticeContent shown = notice.content();
    EXPECT_EQ(shown.open, c.expected.open) << c.name;
    EXPECT_EQ(shown.parts, c.expected.parts) << c.name;
    EXPECT_EQ(shown.more, c.expected.more) << c.name;
    EXPECT_EQ(changes, expectedChanges) << c.name << ": the window was not told of each change";
  }
}

TEST(FailureNotice, TheCountLine) {
  EXPECT_EQ(moreFailuresLine(1), "另有 1 个命令失败");
  EXPECT_EQ(moreFailuresLine(1234), "另有 1234 个命令失败");
}

// A failure's parts travel as given: a line break inside a device's quoted words is no new part.
TEST(FailureNotice, PartsAreCarriedAsGivenNotSplitAtLineBreaks) {
  const Error e = fail(std::vector<std::string>{"第一行", "a\nb"}).withPart("第三行");
  EXPECT_EQ(e.parts(), (std::vector<std::string>{"第一行", "a\nb", "第三行"}));
  EXPECT_EQ(e.message(), "第一行\na\nb\n第三行");
  EXPECT_EQ(fail("一行").parts(), std::vector<std::string>{"一行"});
}

}  // namespace
}  // namespace tavelo
