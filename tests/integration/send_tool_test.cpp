#include <gtest/gtest.h>

#include <algorithm>

#include "platform/crypto.h"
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
      // Standard input arrives as it was, last line feed included: a later run goes on below.
      {{"tavelo-send", "--stdin"}, "one\ntwo\n", "x12one\ntwo\n"},
      {{"tavelo-send", "--stdin"}, "three\n", "x12one\ntwo\nthree\n"},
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
      {{"tavelo-send"}, 2, "tavelo-send: 缺少 ACTION\n用法："},
      {{"tavelo-send", "--bogus"}, 2, "tavelo-send: 未知选项：--bogus\n用法："},
      {{"tavelo-send", "insert", "--ip"}, 2, "tavelo-send: --ip 后面需要地址\n用法："},
      {{"tavelo-send", "--json"}, 2, "tavelo-send: --json 后面需要消息\n用法："},
      {{"tavelo-send", "--json", "-", "--stdin"},
       2,
       "--json 不能和 --ip、--stdin 或其他参数一起用"},
      {{"tavelo-send", "--ip", ip, "--stdin", "insert"}, 2, "--stdin 不接受 ACTION 或 TEXT"},
      {{"tavelo-send", "--ip", ip, "insert", "a", "b"}, 2, "参数太多"},
  };
  for (const auto& c : cases) {
    const auto r = runTool(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
  }
  EXPECT_TRUE(device_->logEntries().empty());
}

// In a terminal the pairing code comes from tavelo-key: the refused signature says so.
TEST_F(SendTool, ARefusedSignatureNamesTheTerminalsWayToThePairingCode) {
  const auto other = crypto::P256PrivateKey::generate();  // the device trusts another key
  ASSERT_TRUE(other.ok());
  device_.emplace(profile_.writePublicKeyFile(other->publicPoint()));
  ASSERT_TRUE(device_->started());
  const auto r = runTool({"tavelo-send", "--ip", device_->address(), "insert", "x"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "tavelo-send: 手机没有接受这台电脑的签名。请用 tavelo-key public --qr 显示配对二维码，"
            "在手机上扫描。")
      << r.err;
}

std::string jsonLine(const std::string& action, const std::string& ip, const std::string& text) {
  return R"({"action":")" + action + R"(","ip":")" + ip + R"(","text":")" + text + "\"}\n";
}

std::size_t lineCount(const std::string& s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

// The streams of many commands keep going after a failure, report each one and end with 1.
TEST_F(SendTool, StreamsReportEveryFailureAndGoOn) {
  const std::string ip = device_->address();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string stdinText;
    int exitCode;
    std::vector<std::string> errors;   // in order, one line each
    std::vector<std::string> inserts;  // "/input" inserts the device accepted, in order
  } cases[] = {
      {"json, all fine",
       {"tavelo-send", "--json", "-"},
       jsonLine("realtime", ip, "1") + "\n" + jsonLine("realtime", ip, "12"),
       0,
       {},
       {"1", "2"}},
      {"json, failures in between",
       {"tavelo-send", "--json", "-"},
       jsonLine("Bad", ip, "x") + jsonLine("realtime", ip, "123") + "not json\n" +
           jsonLine("realtime", "", "1234") + jsonLine("realtime", ip, "1234"),
       1,
       {"unknown action: Bad", "tavelo-send: ", "IP地址不能为空"},
       {"123", "4"}},  // a new process starts with empty records
      // Lines that are all there at once travel in one request.
      {"stdin: lines waiting together go together",
       {"tavelo-send", "--ip", ip, "--stdin"},
       "one\n\n你好😀\nlast",
       0,
       {},
       {"one\n\n你好😀\nlast"}},
      {"stdin: the last line feed goes too",
       {"tavelo-send", "--ip", ip, "--stdin"},
       "a\nb\n",
       0,
       {},
       {"a\nb\n"}},
      {"stdin, empty address",
       {"tavelo-send", "--ip", " ", "--stdin"},
       "a\nb\n",
       1,
       {"IP地址不能为空"},  // both lines were there at once: one command
       {}},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = runTool(c.args, c.stdinText);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    ASSERT_EQ(lineCount(r.err), c.errors.size()) << r.err;
    std::size_t at = 0;
    for (const auto& e : c.errors) {
      at = r.err.find(e, at);
      ASSERT_NE(at, std::string::npos) << e << " in " << r.err;
    }
    const auto entries = device_->logEntries();
    ASSERT_EQ(entries.size(), seen + c.inserts.size());
    for (const auto& insert : c.inserts) {
      EXPECT_EQ(entries[seen]["fields"]["delete"], 0);
      EXPECT_EQ(entries[seen]["fields"]["insert"], insert);
      ++seen;
    }
  }
}

TEST_F(SendTool, SaveIPSavesItsArgument) {
  const auto r = runTool({"tavelo-send", "saveIP", " 10.0.0.7 "});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readWholeFile(profile_.appDir() + "/last_ip.txt"), "10.0.0.7");
}

}  // namespace
}  // namespace tavelo::testing
