#include <gtest/gtest.h>

#include "support/device_process.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

class SendTool : public ::testing::Test {
 protected:
  void SetUp() override {
    profile_.installNewKey();
    device_.emplace("");
    ASSERT_TRUE(device_->started());
  }
  TempProfile profile_;
  std::optional<DeviceProcess> device_;
};

TEST_F(SendTool, DrivesEveryActionAgainstTheDevice) {
  const std::string ip = device_->address();
  struct Step {
    std::vector<std::string> args;
    std::string stdinText;
    std::string deviceText;
  } steps[] = {
      {{"tavelo-send", "--ip", ip, "saveIP"}, "", ""},
      {{"tavelo-send", "insert", "你好"}, "", "你好"},  // the saved address
      {{"tavelo-send", "return"}, "", "你好\n"},
      {{"tavelo-send", "--ip", ip, "realtime", "ab"}, "", "你好\nab"},
      {{"tavelo-send", "delete", "a"}, "", "你好\na"},
      {{"tavelo-send", "clear"}, "", ""},
      {{"tavelo-send", "realtimeDelete"}, "", ""},
      {{"tavelo-send", "--json", R"({"action":"insert","ip":")" + ip + R"(","text":"x"})"},
       "",
       "x"},
      {{"tavelo-send", "--json", "-"},
       R"({"action":"realtime","ip":")" + ip +
           R"(","text":"1"})"
           "\n"
           R"({"action":"realtime","ip":")" +
           ip +
           R"(","text":"12"})"
           "\n",
       "x12"},
      {{"tavelo-send", "--stdin"}, "one\ntwo\n", "x12one\ntwo"},
  };
  for (const auto& s : steps) {
    const auto r = runTool(s.args, s.stdinText);
    EXPECT_EQ(r.exitCode, 0) << s.args.back() << ": " << r.err;
    EXPECT_EQ(device_->text(), s.deviceText) << s.args.back();
  }
  EXPECT_EQ(readWholeFile(profile_.appDir() + "/last_ip.txt"), ip);
}

TEST_F(SendTool, ErrorsGoToStandardErrorWithExitStatusOne) {
  const std::string ip = device_->address();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string errPart;
  } cases[] = {
      {{"tavelo-send", "--ip", ip, "Insert", "x"}, 1, "unknown action: Insert"},
      {{"tavelo-send", "--json", R"({"action":"insert","text":5})"}, 1, "byte"},
      {{"tavelo-send", "insert", "x"}, 1, "IP地址不能为空"},  // nothing saved yet
      {{"tavelo-send"}, 2, "usage"},
      {{"tavelo-send", "--bogus"}, 2, "usage"},
  };
  for (const auto& c : cases) {
    const auto r = runTool(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
  }
  EXPECT_TRUE(device_->logEntries().empty());
}

}  // namespace
}  // namespace tavelo::testing
