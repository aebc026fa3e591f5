#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "core/json/ui_action_reader.h"
#include "core/json/ui_action_writer.h"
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

// Failures exit with 1; a command line that makes no sense gets one line naming its fault, the
// way to the usage, and 2.
TEST_F(SendTool, ErrorsGoToStandardErrorWithTheirExitStatus) {
  const std::string ip = device_->address();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string errPart;
  } cases[] = {
      {{"tavelo-send", "--json", R"({"action":"insert","text":5})"}, 1, "byte"},
      {{"tavelo-send", "--json", R"({"action":"Insert","ip":")" + ip + R"("})"},
       1,
       "tavelo-send: 未知的操作：Insert\n"},
      {{"tavelo-send", "insert", "x"}, 1, "IP地址不能为空"},  // nothing saved yet
      {{"tavelo-send", "--ip", " ", "insert", "x"},
       1,
       "tavelo-send: IP地址不能为空。请用 --ip 指定手机的地址。\n"},
      {{"tavelo-send", "--json", R"({"action":"insert","text":"x"})"},
       1,
       "tavelo-send: IP地址不能为空。请在消息的 \"ip\" 字段填写手机的地址。\n"},
      {{"tavelo-send"}, 2, "tavelo-send: 缺少 ACTION\n"},
      {{"tavelo-send", "bogus"}, 2, "tavelo-send: 未知的操作：bogus\n"},
      {{"tavelo-send", "--ip", ip, "Insert", "x"}, 2, "tavelo-send: 未知的操作：Insert\n"},
      {{"tavelo-send", "nope\x1b[2J\n"}, 2, "tavelo-send: 未知的操作：nope\uFFFD[2J↵\n"},
      {{"tavelo-send", "--bogus"}, 2, "tavelo-send: 未知的选项：--bogus\n"},
      {{"tavelo-send", "--ip"}, 2, "tavelo-send: --ip 后面需要地址\n"},
      {{"tavelo-send", "--json"}, 2, "tavelo-send: --json 后面需要消息\n"},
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
    EXPECT_TRUE(r.out.empty()) << r.out;
    if (c.exitCode == 2) {
      // The fault's one line, then the way to the usage.
      EXPECT_TRUE(r.err.starts_with("tavelo-send: ")) << r.err;
      EXPECT_EQ(r.err.find('\n') + 1, r.err.rfind("用 tavelo-send --help 查看用法。\n")) << r.err;
      EXPECT_TRUE(r.err.ends_with("\n用 tavelo-send --help 查看用法。\n")) << r.err;
    }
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
  return encodeUiAction(action, ip, text) + "\n";
}

std::string readerError(std::string_view line) {
  const auto decoded = decodeUiAction(line);
  EXPECT_FALSE(decoded.ok()) << line;
  return decoded.ok() ? std::string("(read)") : decoded.error().message();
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
      // A line that is no message is named by its number, empty lines counted.
      {"json, failures in between",
       {"tavelo-send", "--json", "-"},
       jsonLine("Bad", ip, "x") + "\n" + jsonLine("realtime", ip, "123") + "not json\n" +
           jsonLine("realtime", "", "1234") + jsonLine("realtime", ip, "1234"),
       1,
       {"tavelo-send: 第 1 行：未知的操作：Bad\n",
        "tavelo-send: 第 4 行：" + readerError("not json") + "\n", "IP地址不能为空"},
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

// saveIP keeps only an address a send takes, refusing any other in the send's own words and
// keeping what was saved; an empty one clears the saved address.
TEST_F(SendTool, SaveIPSavesOnlyWhatASendTakes) {
  const std::string file = profile_.appDir() + "/last_ip.txt";
  const struct {
    std::string typed;
    bool viaIp;  // "--ip ADDRESS saveIP" rather than "saveIP ADDRESS"
    bool refused;
    std::string saved;  // what the file holds afterwards when taken
  } cases[] = {
      {" 10.0.0.7 ", false, false, "10.0.0.7"},
      {"HTTP://phone.local:5050/", false, false, "HTTP://phone.local:5050/"},
      {"[fe80::1]:5050", true, false, "[fe80::1]:5050"},
      {"", false, false, ""},
      {"  ", true, false, ""},
      {"127.0.0.010", false, true, ""},
      {"127.0.0.010", true, true, ""},
      {"10.0.0.7:0", false, true, ""},
      {"ftp://10.0.0.7", false, true, ""},
      {"phone_1.local", false, true, ""},
      {"fe80::1%eth0", false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.typed + "\"" + (c.viaIp ? " after --ip" : ""));
    writeWholeFile(file, "10.9.9.9");
    const auto r = c.viaIp ? runTool({"tavelo-send", "--ip", c.typed, "saveIP"})
                           : runTool({"tavelo-send", "saveIP", c.typed});
    if (!c.refused) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(readWholeFile(file), c.saved);
      continue;
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.starts_with("tavelo-send: IP地址无效：")) << r.err;
    EXPECT_EQ(r.err, runTool({"tavelo-send", "--ip", c.typed, "insert", "x"}).err);
    EXPECT_EQ(readWholeFile(file), "10.9.9.9");
  }
  EXPECT_TRUE(device_->logEntries().empty());
}

// Options come before the action; the argument after it is the text as typed, whatever it
// starts with, and "ACTION -- TEXT" sends TEXT. One text only: what comes after it is a usage
// error.
TEST_F(SendTool, TheArgumentAfterTheActionIsTheTextWhateverItStartsWith) {
  const std::string ip = device_->address();
  const struct {
    std::vector<std::string> args;  // after "tavelo-send --ip ADDRESS"
    int exitCode;
    std::string deviceText;  // after this row
  } rows[] = {
      {{"insert", "-h"}, 0, "-h"},
      {{"insert", "--"}, 0, "-h--"},
      {{"insert", "--help"}, 0, "-h----help"},
      {{"insert", "--ip"}, 0, "-h----help--ip"},
      {{"--", "insert", "-x"}, 0, "-h----help--ip-x"},
      {{"realtime", "-1"}, 0, "-h----help--ip-x-1"},
      // The phone commits an insert in the place of the realtime text it composes.
      {{"insert", "-- -x"}, 0, "-h----help--ip-x-- -x"},
      {{"insert", "--", "-x"}, 0, "-h----help--ip-x-- -x-x"},
      {{"insert", "--", "--"}, 0, "-h----help--ip-x-- -x-x--"},
      {{"insert", "-x", "-y"}, 2, "-h----help--ip-x-- -x-x--"},
      {{"insert", "--", "-x", "-y"}, 2, "-h----help--ip-x-- -x-x--"},
      {{"--", "--stdin"}, 2, "-h----help--ip-x-- -x-x--"},  // "--stdin" is then the action
      {{"-h", "insert", "x"}, 0, "-h----help--ip-x-- -x-x--"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args = {"tavelo-send", "--ip", ip};
    args.insert(args.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(args[3] + " " + args.back());
    const auto r = runTool(args);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
    EXPECT_EQ(device_->text(), row.deviceText);
    if (row.exitCode == 0) {
      EXPECT_EQ(r.err, "");
    }
  }
  // A usage error names its reason above the usage.
  EXPECT_TRUE(runTool({"tavelo-send", "--ip", ip, "insert", "-x", "-y"})
                  .err.starts_with("tavelo-send: 参数太多"));
  EXPECT_TRUE(runTool({"tavelo-send", "--ip", ip, "-h", "insert", "x"}).out.starts_with("用法："));
}

// Every spelling of one phone's address shares its record: the phone gets each change once.
TEST_F(SendTool, OnePhoneHasOneRecordHoweverItsAddressIsWritten) {
  const std::string ip = device_->address();
  const auto r = runTool({"tavelo-send", "--json", "-"},
                         jsonLine("realtime", ip, "hello") +
                             jsonLine("realtime", "HTTP://" + ip + "/", "hello world") +
                             jsonLine("realtime", "https://" + ip, "hello world!"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(device_->text(), "hello world!");
  std::vector<std::string> inserts;
  for (const auto& e : device_->logEntries()) {
    EXPECT_EQ(e["fields"]["delete"], 0);
    inserts.push_back(e["fields"]["insert"]);
  }
  EXPECT_EQ(inserts, (std::vector<std::string>{"hello", " world", "!"}));
}

}  // namespace
}  // namespace tavelo::testing
