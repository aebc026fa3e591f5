#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "commands/dispatcher.h"
#include "commands/text_mirror.h"
#include "core/json/ui_action_writer.h"
#include "support/device_process.h"
#include "support/scripted_server.h"
#include "support/temp_profile.h"

namespace tavelo {
namespace {

using nlohmann::json;
using testing::DeviceProcess;
using testing::ScriptedServer;
using testing::TempProfile;

std::string message(const std::string& action, const std::string& ip, const std::string& text) {
  return encodeUiAction(action, ip, text);
}

// The command a log entry carries, without the signature fields.
json command(const json& entry) {
  json out = {{"path", entry["path"]}};
  for (const auto& [k, v] : entry["fields"].items()) {
    if (k != "keyId" && k != "ts" && k != "nonce" && k != "sig") out[k] = v;
  }
  return out;
}

class MirroringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    profile_.installNewKey();
    device_.emplace("");
    ASSERT_TRUE(device_->started());
  }
  std::vector<json> commands() const {
    std::vector<json> out;
    for (const auto& e : device_->logEntries()) {
      EXPECT_EQ(e["verdict"], "accepted") << e.dump();
      out.push_back(command(e));
    }
    return out;
  }
  TempProfile profile_;
  std::optional<DeviceProcess> device_;
};

TEST_F(MirroringTest, TheDeviceEndsUpWithThePagesText) {
  const std::string ip = device_->address();
  struct Step {
    std::string action, text;
    json sent;  // null: nothing sent
    std::string deviceText;
  } steps[] = {
      {"realtime", "你好", {{"path", "/input"}, {"delete", 0}, {"insert", "你好"}}, "你好"},
      {"realtime", "你好吗", {{"path", "/input"}, {"delete", 0}, {"insert", "吗"}}, "你好吗"},
      {"realtime", "你好吗", nullptr, "你好吗"},
      {"realtime", "你好😀", {{"path", "/input"}, {"delete", 1}, {"insert", "😀"}}, "你好😀"},
      {"delete", "你好", {{"path", "/delete"}, {"count", 1}}, "你好"},
      {"realtime",
       "你好 world",
       {{"path", "/input"}, {"delete", 0}, {"insert", " world"}},
       "你好 world"},
      {"clear", "", {{"path", "/delete"}, {"count", 200}}, ""},
      {"realtime", "abc", {{"path", "/input"}, {"delete", 0}, {"insert", "abc"}}, "abc"},
      // A change in the middle: the tail after it is sent again, so it lands in the middle.
      {"realtime", "abXc", {{"path", "/input"}, {"delete", 1}, {"insert", "Xc"}}, "abXc"},
      {"clear", "", {{"path", "/delete"}, {"count", 200}}, ""},
      {"realtime", "ok", {{"path", "/input"}, {"delete", 0}, {"insert", "ok"}}, "ok"},
      {"realtimeDelete", "", {{"path", "/delete"}, {"count", 1}}, "o"},
      // The record follows the phone, which still has "o": the page's empty text removes it.
      {"realtime", "", {{"path", "/input"}, {"delete", 1}, {"insert", ""}}, ""},
      {"realtime", "", nullptr, ""},
  };
  std::size_t expected = 0;
  for (const auto& s : steps) {
    ASSERT_FALSE(handleUIAction(message(s.action, " " + ip + "\t", s.text)).failed()) << s.action;
    if (!s.sent.is_null()) expected += s.action == "clear" ? 2u : 1u;
    const auto got = commands();
    ASSERT_EQ(got.size(), expected) << s.action << " " << s.text;
    if (!s.sent.is_null()) {
      EXPECT_EQ(got.back(), s.sent);
    }
    EXPECT_EQ(device_->text(), s.deviceText);
  }
  EXPECT_EQ(realtimeTextFor(ip), "");  // the trimmed address is the record's key
}

// 清空 empties what the phone was sent in realtime mode, however long: two requests of 200, or
// as many as the record's length takes.
TEST_F(MirroringTest, ClearEmptiesWhatThePhoneWasSentHoweverLong) {
  const std::string ip = device_->address();
  struct Case {
    std::size_t length;
    std::size_t requests;
  } cases[] = {{0, 2}, {300, 2}, {400, 2}, {401, 3}, {1000, 5}};
  for (const auto& c : cases) {
    std::string text;
    for (std::size_t i = 0; i < c.length; ++i) text += i % 2 ? "字" : "a";
    ASSERT_FALSE(handleUIAction(message("realtime", ip, text)).failed()) << c.length;
    ASSERT_EQ(device_->text(), text);
    const std::size_t before = commands().size();
    ASSERT_FALSE(handleUIAction(message("clear", ip, "")).failed()) << c.length;
    const auto got = commands();
    ASSERT_EQ(got.size() - before, c.requests) << c.length;
    for (std::size_t i = before; i < got.size(); ++i) {
      EXPECT_EQ(got[i], (json{{"path", "/delete"}, {"count", 200}})) << c.length;
    }
    EXPECT_EQ(device_->text(), "") << c.length;
    EXPECT_EQ(realtimeTextFor(ip), "") << c.length;
  }
}

// A new page after the old one was gone: the phone keeps what it has, and the page's next text
// goes after it instead of replacing it.
TEST_F(MirroringTest, AfterForgettingTheNextTextIsAddedAfterThePhones) {
  const std::string ip = device_->address();
  ASSERT_FALSE(handleUIAction(message("realtime", ip, "你好")).failed());
  forgetRealtimeTexts();
  EXPECT_EQ(realtimeTextFor(ip), "");
  ASSERT_FALSE(handleUIAction(message("realtime", ip, "abc")).failed());
  const auto got = commands();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got.back(), (json{{"path", "/input"}, {"delete", 0}, {"insert", "abc"}}));
  EXPECT_EQ(device_->text(), "你好abc");
  EXPECT_EQ(realtimeTextFor(ip), "abc");
}

// One record per phone: another spelling of its address goes on from what the phone has; a name
// is not looked up, so it starts a record of its own.
TEST_F(MirroringTest, EachPhoneHasOneRecordHoweverItsAddressIsWritten) {
  const struct {
    std::string second;  // the device's address written another way ("@" for its port)
    std::string insert;  // what the change from "ab" to "abc" sends there
  } cases[] = {
      {"HTTP://127.0.0.1:@/", "c"},
      {" https://127.0.0.1:0@ ", "c"},
      {"localhost:@", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    device_.emplace("");  // a new port: no record yet
    ASSERT_TRUE(device_->started());
    const std::string port = device_->address().substr(device_->address().rfind(':') + 1);
    std::string second = c.second;
    second.replace(second.find('@'), 1, port);
    ASSERT_FALSE(postRealtime(device_->address(), "ab").failed());
    ASSERT_FALSE(postRealtime(second, "abc").failed());
    const auto got = commands();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], (json{{"path", "/input"}, {"delete", 0}, {"insert", c.insert}}));
    EXPECT_EQ(realtimeTextFor(device_->address()) == "abc", c.insert == "c");
  }
}

TEST_F(MirroringTest, ConcurrentChangesForOneAddressArriveInTheOrderTheyWereWorkedOut) {
  // The device sleeps a random time before applying each request, so requests that overtake
  // each other would garble its text.
  device_.reset();
  device_.emplace("", std::vector<std::string>{"--random-delay-ms", "25"});
  ASSERT_TRUE(device_->started());
  const std::string ip = device_->address();
  std::vector<std::future<Error>> tasks;
  // Typing at the end with an occasional backspace, as the page produces it.
  std::string text;
  for (int i = 0; i < 30; ++i) {
    if (i % 7 == 6) {
      text.resize(text.size() - (text.back() == 'a' ? 1 : 3));
    } else {
      text += i % 3 ? "字" : "a";
    }
    const std::uint64_t started = commandsStartedFor(ip);
    tasks.push_back(std::async(
        std::launch::async, [ip, t = text] { return handleUIAction(message("realtime", ip, t)); }));
    // The next change starts once this one has taken its turn (its request may still wait
    // or be in flight), so the calls follow the page's order, and every difference is an
    // edit at the end of the text, which is all the simulator can apply.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (commandsStartedFor(ip) == started) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "change " << i << " never started";
      std::this_thread::yield();
    }
  }
  for (auto& t : tasks) EXPECT_FALSE(t.get().failed());
  EXPECT_EQ(device_->text(), realtimeTextFor(ip));
}

TEST(MirroringFailures, ARecordStaysWhenItsRequestCertainlyFailed) {
  TempProfile profile;
  profile.installNewKey();
  int closedPort;
  {
    ScriptedServer gone(ScriptedServer::neverAnswer());
    closedPort = gone.port();
  }
  const std::string ip = "127.0.0.1:" + std::to_string(closedPort);
  EXPECT_TRUE(postRealtime(ip, "abc").failed());
  EXPECT_EQ(realtimeTextFor(ip), "");
  EXPECT_TRUE(postRealtime(ip, "abc").failed());  // still owed to the phone: sent again

  // An empty address fails when a request is due and records nothing.
  EXPECT_FALSE(postRealtime("", "").failed());
  EXPECT_EQ(postRealtime("", "x").message(), "IP地址不能为空");
  EXPECT_EQ(realtimeTextFor(""), "");
}

TEST(MirroringFailures, ClearStopsAtTheFirstFailedRequest) {
  TempProfile profile;
  profile.installNewKey();
  ScriptedServer server(
      ScriptedServer::reply("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\nfull"));
  setRealtimeText(server.address(), "left");
  EXPECT_EQ(postClear(server.address(), "").message(),
            "手机拒绝了这条命令。\nPOST /delete failed: 500 Internal Server Error full");
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(realtimeTextFor(server.address()), "left");  // the phone refused: it still has it
}

// The phone goes away and comes back; the next change carries everything it missed.
TEST(MirroringFailures, AChangeAfterRefusedOnesCarriesWhatThePhoneMissed) {
  TempProfile profile;
  profile.installNewKey();
  DeviceProcess device("", DeviceProcess::kWithControl);
  ASSERT_TRUE(device.started());
  const std::string ip = device.address();
  ASSERT_FALSE(postRealtime(ip, "你好").failed());
  ASSERT_TRUE(device.setFault("refuse"));
  EXPECT_TRUE(postRealtime(ip, "你好 world").failed());
  EXPECT_TRUE(postRealtime(ip, "你好 wor").failed());
  ASSERT_TRUE(device.setFault("none"));
  ASSERT_FALSE(postRealtime(ip, "你好 wor!").failed());
  const auto entries = device.logEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(command(entries[1]), (json{{"path", "/input"}, {"delete", 0}, {"insert", " wor!"}}));
  EXPECT_EQ(device.text(), "你好 wor!");
}

// Each action under each way of failing: whether the record moved on, and that the next
// realtime change then brings the phone to the page's text.
TEST(MirroringFailures, TheRecordFollowsWhatThePhoneHasOrMayHave) {
  TempProfile profile;
  profile.installNewKey();
  DeviceProcess device("", DeviceProcess::kWithControl);
  ASSERT_TRUE(device.started());
  const std::string ip = device.address();
  struct Action {
    const char* name;
    std::function<DeliveryResult()> run;
    std::string pageAfter;   // the page's text after the action
    std::string phoneAfter;  // the phone's text once the action arrived
  } actions[] = {
      {"realtime", [&] { return postRealtime(ip, "ab好c"); }, "ab好c", "ab好c"},
      {"delete", [&] { return postDeleteSync(ip, 1, "ab"); }, "ab", "ab"},
      {"realtimeDelete", [&] { return postRealtimeDelete(ip); }, "", "ab"},
      {"clear", [&] { return postClear(ip, ""); }, "", ""},
  };
  struct Fault {
    std::string mode;
    bool movesOn;
  } faults[] = {
      {"refuse", false}, {"status 500", false}, {"close-after-apply", true}, {"none", true}};
  for (const auto& f : faults) {
    for (const auto& a : actions) {
      SCOPED_TRACE(f.mode + " / " + a.name);
      ASSERT_TRUE(device.setFault("none"));
      ASSERT_FALSE(postRealtime(ip, "ab好").failed());  // phone and record: "ab好"
      ASSERT_EQ(device.text(), "ab好");
      ASSERT_TRUE(device.setFault(f.mode));
      const Error err = a.run().error;
      EXPECT_EQ(err.failed(), f.mode != "none") << err.message();
      EXPECT_EQ(realtimeTextFor(ip), f.movesOn ? a.phoneAfter : "ab好");
      EXPECT_EQ(device.text(), f.movesOn ? a.phoneAfter : "ab好");

      ASSERT_TRUE(device.setFault("none"));
      const std::string next = a.pageAfter + "✓";
      ASSERT_FALSE(postRealtime(ip, next).failed());
      EXPECT_EQ(device.text(), next);
      ASSERT_FALSE(postRealtime(ip, "ab好").failed());  // back to the start for the next case
    }
  }
}

TEST_F(MirroringTest, DeleteCountsBelowOneAreSentAsOne) {
  for (std::int64_t count : {0, -5}) ASSERT_FALSE(postDelete(device_->address(), count).failed());
  const auto got = commands();
  ASSERT_EQ(got.size(), 2u);
  for (const auto& c : got) EXPECT_EQ(c["count"], 1);
}

TEST_F(MirroringTest, DispatcherRunsEachActionOfThePage) {
  const std::string ip = device_->address();
  struct Case {
    std::string message;
    std::string error;  // empty: success
    json sent;          // null: no request
  } cases[] = {
      {message("insert", ip, "你好"), "", {{"path", "/insert"}, {"text", "你好"}}},
      {message("insert", ip, "  "), "", {{"path", "/insert"}, {"text", "  "}}},
      {message("insert", "", ""), "", nullptr},
      {message("return", ip, ""), "", {{"path", "/key/return"}, {"text", ""}}},
      {message("return", ip, " x "), "", {{"path", "/key/return"}, {"text", " x "}}},
      {message("insert", "\u3000", "x"), "IP地址不能为空", nullptr},
      {message("Insert", ip, "x"), "unknown action: Insert", nullptr},
      {message(" insert", ip, "x"), "unknown action:  insert", nullptr},
      {"null", "unknown action: ", nullptr},
      {"{}", "unknown action: ", nullptr},
      {R"({"ACTION":"insert","Ip":")" + ip + R"(","TEXT":"k","extra":[1,{"a":null}]})",
       "",
       {{"path", "/insert"}, {"text", "k"}}},
  };
  std::size_t requests = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(handleUIAction(c.message).message(), c.error) << c.message;
    if (!c.sent.is_null()) ++requests;
    const auto got = commands();
    ASSERT_EQ(got.size(), requests) << c.message;
    if (!c.sent.is_null()) {
      EXPECT_EQ(got.back(), c.sent) << c.message;
    }
  }
}

TEST_F(MirroringTest, AMessageThatDoesNotDecodeChangesNothing) {
  const std::string ip = device_->address();
  for (const std::string& bad : {R"({"action":"realtime","ip":")" + ip + R"(","text":5})",
                                 R"({"action":"saveIP","ip":")" + ip + R"(","text":"x"} trailing)",
                                 std::string("[1]"), std::string("\"insert\"")}) {
    const Error err = handleUIAction(bad);
    EXPECT_TRUE(err.failed()) << bad;
    EXPECT_FALSE(err.message().starts_with("unknown action")) << err.message();
  }
  EXPECT_TRUE(device_->logEntries().empty());
  EXPECT_EQ(realtimeTextFor(ip), "");
}

TEST_F(MirroringTest, SaveIPStoresTheTrimmedAddress) {
  ASSERT_FALSE(handleUIAction(message("saveIP", "\t 10.0.0.2\u3000\n", "ignored")).failed());
  EXPECT_EQ(testing::readWholeFile(profile_.appDir() + "/last_ip.txt"), "10.0.0.2");
  EXPECT_TRUE(device_->logEntries().empty());
}

}  // namespace
}  // namespace tavelo
