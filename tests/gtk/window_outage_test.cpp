// The window while the phone is away and when it comes back, and long or mid-text changes:
// real keys into the page, a real tavelo-device whose fault modes the test switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "commands/error_box_gate.h"
#include "core/json/json_writer.h"
#include "keyboard_window.h"
#include "support/device_process.h"
#include "window_fixture.h"

namespace tavelo::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "Tavelo键盘";
constexpr const char* kRetryingTitle = "Tavelo键盘 - 手机未响应，正在重试…";
constexpr const char* kUnreachableStart = "连接不到手机（";

class WindowOutageTest : public WindowWithDevice {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startDevice(profile_.writePublicKeyFile(profile_.installNewKey()),
                                        DeviceProcess::kWithControl));
  }

  // Waits for the device's text without printing texts too long to read.
  ::testing::AssertionResult deviceHolds(const std::string& expected) {
    if (waitUntil([&] { return device_->text() == expected; })) {
      return ::testing::AssertionSuccess();
    }
    const std::string text = device_->text();
    return ::testing::AssertionFailure()
           << "device holds " << text.size() << " bytes, expected " << expected.size()
           << "; they differ from byte "
           << std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first -
                  text.begin();
  }
};

TEST_F(WindowOutageTest, RealtimeTypingDuringARefusalCatchesUpByItselfAndTheTitleSaysSo) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  window_->focusText();
  window_->key("alt");
  window_->type("你好");
  ASSERT_TRUE(deviceHolds("你好"));

  ASSERT_TRUE(device_->setFault("refuse"));
  window_->type(" world");
  EXPECT_TRUE(waitUntil([&] { return window_->title() == kRetryingTitle; })) << window_->title();
  // No key after this: the window alone brings the phone up to the page.
  ASSERT_TRUE(device_->setFault("none"));
  EXPECT_TRUE(deviceHolds("你好 world"));
  EXPECT_TRUE(waitUntil([&] { return window_->title() == kTitle; })) << window_->title();
  EXPECT_EQ(window_->titles(), (std::vector<std::string>{kTitle, kRetryingTitle, kTitle}));

  // The outage's first failure is shown; the tries after it are not.
  ASSERT_EQ(window_->dialogs().size(), 1u);
  EXPECT_TRUE(window_->dialogs()[0]["text"].get<std::string>().starts_with(kUnreachableStart))
      << window_->dialogs()[0]["text"];
}

TEST_F(WindowOutageTest, InsertsMadeWhileThePhoneIsUnansweredNeverArriveLate) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  window_->focusText();
  window_->type("x");
  ASSERT_TRUE(device_->setFault("unanswered"));
  const auto posted = std::chrono::steady_clock::now();
  window_->key("Return Return Return Return Return");

  // The first times out connecting; the four waiting behind it fail with it, each counted.
  ASSERT_TRUE(window_->waitForDialogs(1));
  const std::string timedOut = window_->dialogs()[0]["text"];
  EXPECT_TRUE(timedOut.starts_with(kUnreachableStart)) << timedOut;
  ASSERT_TRUE(window_->closeDialog());
  ASSERT_TRUE(window_->waitForDialogs(2));
  EXPECT_EQ(window_->dialogs()[1]["text"], failureSummary(timedOut, 4));
  // Inserts are not tried again, so the window has nothing to retry.
  EXPECT_EQ(window_->titles(), std::vector<std::string>{kTitle});
  ASSERT_TRUE(window_->closeDialog());

  std::this_thread::sleep_until(posted + 7s);  // the phone's schedule, not a check
  ASSERT_TRUE(device_->setFault("none"));
  window_->focusWindow();  // back from the dialogs
  window_->type("y");
  window_->key("Return");
  // Commands run in the order they were made: anything of the five would be there first.
  ASSERT_TRUE(device_->waitForLogEntries(1, kHangGuard));
  const auto entries = device_->logEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["path"], "/insert");
  EXPECT_EQ(entries[0]["verdict"], "accepted");
  EXPECT_EQ(entries[0]["fields"]["text"], "xy");
  EXPECT_EQ(window_->dialogs().size(), 2u);
}

TEST_F(WindowOutageTest, ALongPastedTextReachesThePhoneWhole) {
  // About 72 KB, more than the phone takes in one request, with characters the body escapes.
  const std::string line = "你好，Tavelo \"键盘\" \\ 0123456789\n";
  constexpr int kLines = 1900;
  std::string pasted;
  for (int i = 0; i < kLines; ++i) pasted += line;
  ASSERT_GT(pasted.size(), 70'000u);
  // As a paste lands: the whole text in the text area at once, then one input event.
  const std::string script =
      "document.querySelector('input[name=\"mode\"][value=\"realtime\"]').checked = true;\n"
      "const m = document.getElementById('message');\n"
      "m.value = " +
      jsonStringLiteral(line) + ".repeat(" + std::to_string(kLines) +
      ");\n"
      "m.dispatchEvent(new Event('input'));\n";
  ASSERT_NO_FATAL_FAILURE(openWindow({{"TAVELO_TEST_INJECT_SCRIPT", script}}));

  EXPECT_TRUE(deviceHolds(pasted));
  const auto entries = device_->logEntries();
  EXPECT_GE(entries.size(), 3u) << "not cut into pieces under 32 KiB";
  for (const auto& e : entries) {
    EXPECT_EQ(e["path"], "/input");
    EXPECT_EQ(e["verdict"], "accepted");
  }
  EXPECT_TRUE(window_->dialogs().empty());
}

TEST_F(WindowOutageTest, AnEditInTheMiddleSendsTheTextFromThere) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  window_->focusText();
  window_->key("alt");
  window_->type("abc");
  ASSERT_TRUE(deviceHolds("abc"));
  window_->key("Left");
  window_->type("X");
  // The phone types at its end: it drops "c" and types "Xc".
  EXPECT_TRUE(deviceHolds("abXc"));
  const auto last = device_->logEntries().back();
  EXPECT_EQ(last["fields"]["delete"], 1) << last.dump();
  EXPECT_EQ(last["fields"]["insert"], "Xc") << last.dump();
  EXPECT_TRUE(window_->dialogs().empty());
}

}  // namespace
}  // namespace tavelo::testing
