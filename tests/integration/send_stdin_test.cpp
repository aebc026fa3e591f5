// tavelo-send --stdin against a phone that goes away, hangs or takes only small bodies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json_writer.h"
#include "devicelink/post_signed.h"
#include "support/device_process.h"
#include "support/run_tool.h"
#include "support/scripted_server.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kToolHangGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One failure is one "tavelo-send: " line, its technical text indented below it. Only whole
// lines count: the tool may be writing the next one right now.
std::size_t failureCount(const std::string& err) {
  const std::string whole = err.substr(0, err.rfind('\n') + 1);
  std::size_t n = 0;
  for (auto at = whole.find("tavelo-send: "); at != std::string::npos;
       at = whole.find("tavelo-send: ", at + 1)) {
    ++n;
  }
  return n;
}

// The tool with its standard input on a pipe the test writes into while it runs.
class StdinTool {
 public:
  explicit StdinTool(const std::string& address) : dir_(makeTempDir("tavelo-send-stdin")) {
    const std::string fifo = dir_ + "/in";
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
      ADD_FAILURE() << "mkfifo";
      return;
    }
    // Opened for reading and writing so that neither side waits for the other to open it.
    in_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (in_ < 0) {
      ADD_FAILURE() << "open " << fifo;
      return;
    }
    pid_ =
        spawnTool({"tavelo-send", "--ip", address, "--stdin"}, dir_ + "/out", dir_ + "/err", fifo);
  }
  ~StdinTool() {
    closeInput();
    if (pid_ > 0 && !exitCode_) (void)exitCode();
  }
  StdinTool(const StdinTool&) = delete;
  StdinTool& operator=(const StdinTool&) = delete;

  bool started() const { return pid_ > 0; }
  void type(const std::string& text) {
    ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  std::string err() const { return readWholeFile(dir_ + "/err"); }
  std::size_t failures() const { return failureCount(err()); }
  // Waits for the tool to end; after `bound` it is killed and the test fails.
  int exitCode(std::chrono::milliseconds bound = kToolHangGuard) {
    if (!exitCode_) exitCode_ = waitForExit(pid_, bound);
    return *exitCode_;
  }

 private:
  std::string dir_;
  int in_ = -1;
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

class SendStdin : public ::testing::Test {
 protected:
  void SetUp() override { profile_.installNewKey(); }
  TempProfile profile_;
};

// Lines written while the phone is away reach it once it is back, with no line after it to
// carry them and without a failure line per attempt; the phone has the text, so all is well.
TEST_F(SendStdin, CatchesThePhoneUpAfterInputEndsAndTellsOfTheOutageOnce) {
  struct Case {
    const char* fault;
    // Attempts that reach the device while it fails (none when it refuses connections).
    bool attemptsLogged;
  } cases[] = {{"refuse", false}, {"status 503", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    DeviceProcess device("", DeviceProcess::kWithControl);
    ASSERT_TRUE(device.started());
    StdinTool tool(device.address());
    ASSERT_TRUE(tool.started());

    tool.type("one\n");
    ASSERT_TRUE(device.waitForLogEntries(1));
    ASSERT_TRUE(device.setFault(c.fault));
    // Input the tool has surely tried to send before the phone comes back: a refused phone
    // shows no attempt, so there both lines go in one write, which the tool reads at once.
    tool.type(c.attemptsLogged ? "two\n" : "two\nthree\n");
    ASSERT_TRUE(waitFor([&] { return tool.failures() == 1; })) << tool.err();
    if (c.attemptsLogged) {
      tool.type("three\n");
      // Three more attempts (for the line "three" and by themselves) have failed as well.
      ASSERT_TRUE(device.waitForLogEntries(5));
    }
    tool.closeInput();
    ASSERT_TRUE(device.setFault("none"));

    EXPECT_EQ(tool.exitCode(), 0) << tool.err();
    EXPECT_EQ(tool.failures(), 1u) << tool.err();
    EXPECT_EQ(device.text(), "one\ntwo\nthree\n");
    if (c.attemptsLogged) {
      const auto entries = device.logEntries();
      for (std::size_t i = 1; i + 1 < entries.size(); ++i) {
        EXPECT_EQ(entries[i]["status"], 503) << i;
      }
      EXPECT_EQ(entries.back()["status"], 200);
      EXPECT_EQ(entries.back()["fields"]["insert"], "two\nthree\n");
    }
  }
}

TEST_F(SendStdin, GivesUpSomeTimeAfterInputEndsAndSaysWhatThePhoneLacks) {
  DeviceProcess device("", DeviceProcess::kWithControl);
  ASSERT_TRUE(device.started());
  ASSERT_TRUE(device.setFault("refuse"));
  StdinTool tool(device.address());
  ASSERT_TRUE(tool.started());
  tool.type("abc\n");
  ASSERT_TRUE(waitFor([&] { return tool.failures() == 1; })) << tool.err();
  tool.type("你好😀");  // the last line needs no line feed
  tool.closeInput();

  // The tool stops trying 30 s after its input ended; this bound only stops a hang.
  EXPECT_EQ(tool.exitCode(std::chrono::minutes(2)), 1) << tool.err();
  const std::string err = tool.err();
  EXPECT_EQ(tool.failures(), 2u) << err;  // the outage, then what it cost
  EXPECT_TRUE(err.ends_with("\ntavelo-send: 手机没有收到最后的 7 个字符。\n")) << err;
  EXPECT_EQ(device.text(), "");
}

// Fifty lines against a phone that applies and never answers: each request costs the client's
// 5 s, so lines that wait together must share one.
TEST_F(SendStdin, LinesWaitingForAHangingPhoneShareARequest) {
  DeviceProcess device("", DeviceProcess::kWithControl);
  ASSERT_TRUE(device.started());
  ASSERT_TRUE(device.setFault("hang"));
  std::string input, expected;
  for (int i = 0; i < 50; ++i) {
    input += "line " + std::to_string(i) + "\n";
    expected += "line " + std::to_string(i) + "\n";
  }
  const auto r = runTool({"tavelo-send", "--ip", device.address(), "--stdin"}, input);
  EXPECT_EQ(r.exitCode, 1) << r.err;  // no reply: the fate of the text is unknown
  const auto entries = device.logEntries();
  EXPECT_GE(entries.size(), 1u);
  EXPECT_LE(entries.size(), 5u);
  EXPECT_EQ(device.text(), expected);
}

// Text that needs escaping, in lines and in one line longer than the device's 64 KiB body
// limit, arrives whole in requests that each stay under 32 KiB.
TEST_F(SendStdin, TextBeyondOneBodyTravelsInPieces) {
  DeviceProcess device("");
  ASSERT_TRUE(device.started());
  std::string input;
  for (int i = 0; i < 2000; ++i) input += "行 " + std::to_string(i) + " <\"\\>😀\t\x01\n";
  for (int i = 0; i < 9000; ++i) input += "一行很长 <x> \u2028 ";
  input += "\n尾";
  ASSERT_GT(input.size(), 3u * 64 * 1024);

  const auto r = runTool({"tavelo-send", "--ip", device.address(), "--stdin"}, input);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(device.text() == input)
      << "the device has " << device.text().size() << " of " << input.size() << " bytes";
  const auto entries = device.logEntries();
  EXPECT_GE(entries.size(), 4u);
  for (const auto& e : entries) {
    EXPECT_EQ(e["status"], 200);
    EXPECT_EQ(e["fields"]["delete"], 0);
    const std::string insert = e["fields"]["insert"];
    EXPECT_LE(jsonStringLiteral(insert).size() - 2, kTextBytesPerRequest);
  }
}

// The pieces of a long text against a phone that fails the second one: a piece that certainly
// did not arrive is sent again with the rest after it, one that may have arrived never is, and
// leaves the phone's text in doubt.
TEST_F(SendStdin, EachPieceIsOwedUntilItMayHaveArrived) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    const char* what;
    ScriptedServer::Responder second;
    bool secondSentAgain;
    int exitCode;
  } cases[] = {
      {"refused by the phone",
       ScriptedServer::reply("HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy"), true, 0},
      {"no reply", ScriptedServer::closeWithoutReply(), false, 1},
  };
  std::string input;
  for (int i = 0; i < 5000; ++i) input += "第 " + std::to_string(i) + " 段文字；";
  ASSERT_GT(input.size(), 2 * kTextBytesPerRequest);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> seen{0};
    ScriptedServer server([&](const RecordedRequest& req, int fd, const std::atomic<bool>& stop) {
      (++seen == 2 ? c.second : ScriptedServer::reply(ok))(req, fd, stop);
    });
    const auto r = runTool({"tavelo-send", "--ip", server.address(), "--stdin"}, input);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(failureCount(r.err), 1u) << r.err;

    std::vector<std::string> inserts;
    for (const auto& req : server.requests()) {
      const auto body = nlohmann::json::parse(req.body);
      EXPECT_EQ(req.target, "/input");
      EXPECT_EQ(body["delete"], 0);
      inserts.push_back(body["insert"]);
    }
    ASSERT_GE(inserts.size(), 3u);
    std::string arrived;
    for (std::size_t i = 0; i < inserts.size(); ++i) {
      if (i != 1 || !c.secondSentAgain) arrived += inserts[i];
    }
    EXPECT_TRUE(arrived == input) << arrived.size() << " of " << input.size() << " bytes";
    EXPECT_EQ(inserts[2] == inserts[1], c.secondSentAgain);
  }
}

// The tool keeps its decoded key between lines, yet each line reads the key file as it is now:
// a key removed, replaced or opened to others is noticed by the next line, and the original
// key, put back, signs the line after it.
TEST_F(SendStdin, EachLineSeesTheKeyFileAsItIsNow) {
  DeviceProcess device("");  // trusts the key installed now
  ASSERT_TRUE(device.started());
  const std::string path = profile_.appDir() + "/signing-key";
  const std::string original = readWholeFile(path);
  StdinTool tool(device.address());
  ASSERT_TRUE(tool.started());
  tool.type("a\n");
  ASSERT_TRUE(device.waitForLogEntries(1));

  const struct {
    const char* name;
    std::function<void()> change;
    bool reachesPhone;  // signed with a key the phone does not know
    const char* says;
  } cases[] = {
      {"removed", [&] { std::filesystem::remove(path); }, false, "未找到签名密钥设置"},
      {"replaced", [&] { profile_.installNewKey(); }, true, "401"},
      {"opened to others", [&] { ::chmod(path.c_str(), 0644); }, false, "chmod 600"},
  };
  std::size_t failures = 0, entries = 1;
  std::string text = "a\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    tool.type("x\n");
    ASSERT_TRUE(waitFor([&] { return tool.failures() == failures + 1; })) << tool.err();
    ++failures;
    const std::string err = tool.err();
    EXPECT_NE(err.find(c.says, err.rfind("tavelo-send: ")), std::string::npos) << err;

    writeWholeFile(path, original);
    ::chmod(path.c_str(), 0600);
    tool.type("y\n");
    text += "x\ny\n";
    entries += c.reachesPhone ? 2 : 1;
    ASSERT_TRUE(device.waitForLogEntries(entries));
    const auto log = device.logEntries();
    ASSERT_EQ(log.size(), entries);
    if (c.reachesPhone) {
      EXPECT_EQ(log[entries - 2]["status"], 401);
    }
    EXPECT_EQ(log.back()["status"], 200);
    EXPECT_EQ(device.text(), text);
  }
  tool.closeInput();
  EXPECT_EQ(tool.exitCode(), 1) << tool.err();
  EXPECT_EQ(tool.failures(), failures) << tool.err();
}

}  // namespace
}  // namespace tavelo::testing
