// The window while the phone is away and when it comes back, and long or mid-text changes:
// real keys into the page, a real tavelo-device whose fault modes the test switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json_writer.h"
#include "keyboard_window.h"
#include "support/device_process.h"
#include "window/failure_notice.h"
#include "window/window_title.h"
#include "window_fixture.h"

namespace tavelo::testing {
namespace {

using namespace std::chrono_literals;

// The texts themselves are pinned by the window core's unit test.
const std::string kTitle = windowTitle(kNotRetrying);
const std::string kRetryingTitle = windowTitle(kRetryingUnreachable);
const std::string kBusyTitle = windowTitle(kRetryingBusy);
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

// A failure while the user types takes no key: the notice shows above the page while every
// key goes on into the text, and the phone catches up once it is back.
TEST_F(WindowOutageTest, TypingOnThroughARefusalLosesNoKeyAndTheNoticeClosesByItself) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  window_->focusText();
  window_->key("alt");
  window_->type("你好");
  ASSERT_TRUE(deviceHolds("你好"));

  ASSERT_TRUE(device_->setFault("refuse"));
  // A steady pace: each key is a pause of the page's, so the first failure comes mid-sentence.
  const std::string sentence = " the quick brown fox jumps over the lazy dog";
  window_->type(sentence, 100);
  ASSERT_TRUE(window_->waitForNotice([](const std::string& t) { return !t.empty(); }));
  EXPECT_TRUE(window_->noticeText().starts_with(kUnreachableStart)) << window_->noticeText();
  EXPECT_TRUE(waitUntil([&] { return window_->title() == kRetryingTitle; })) << window_->title();
  // The text area still has the keyboard: one more key lands at the caret.
  window_->type("!");
  // No key after this: the window alone brings the phone up to the page.
  ASSERT_TRUE(device_->setFault("none"));
  EXPECT_TRUE(deviceHolds("你好" + sentence + "!"));
  EXPECT_TRUE(window_->waitForNotice([](const std::string& t) { return t.empty(); }))
      << window_->noticeText();
  EXPECT_TRUE(waitUntil([&] { return window_->title() == kTitle; })) << window_->title();
  EXPECT_EQ(window_->titles(), (std::vector<std::string>{kTitle, kRetryingTitle, kTitle}));

  // The outage's first failure is shown; the tries and changes after it are not.
  for (const auto& e : window_->noticeEvents()) {
    if (e.value("event", "") != "shown") continue;
    EXPECT_TRUE(e.value("detail", "").starts_with(kUnreachableStart)) << e.dump();
    EXPECT_EQ(e.value("detail", "").find("另有"), std::string::npos) << e.dump();
  }
  EXPECT_TRUE(window_->dialogs().empty());
}

// A phone that answers it cannot take commands now is no unreachable phone.
TEST_F(WindowOutageTest, WhileThePhoneAnswersBusyTheTitleSaysSo) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  window_->focusText();
  window_->key("alt");
  ASSERT_TRUE(device_->setFault("status 503"));
  window_->type("abc");
  EXPECT_TRUE(waitUntil([&] { return window_->title() == kBusyTitle; })) << window_->title();
  ASSERT_TRUE(device_->setFault("none"));
  EXPECT_TRUE(deviceHolds("abc"));
  EXPECT_TRUE(waitUntil([&] { return window_->title() == kTitle; })) << window_->title();
}

TEST_F(WindowOutageTest, InsertsMadeWhileThePhoneIsUnansweredNeverArriveLate) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  window_->focusText();
  window_->type("x");
  ASSERT_TRUE(device_->setFault("unanswered"));
  const auto posted = std::chrono::steady_clock::now();
  window_->key("Return Return Return Return Return");

  // The first times out connecting; the four waiting behind it fail with it, each counted.
  ASSERT_TRUE(window_->waitForNotice([](const std::string& t) {
    return t.ends_with("\n" + moreFailuresLine(4));
  })) << window_->noticeText();
  EXPECT_TRUE(window_->noticeText().starts_with(kUnreachableStart)) << window_->noticeText();
  // Inserts are not tried again, so the window has nothing to retry.
  EXPECT_EQ(window_->titles(), std::vector<std::string>{kTitle});

  std::this_thread::sleep_until(posted + 7s);  // the phone's schedule, not a check
  ASSERT_TRUE(device_->setFault("none"));
  // Typed while the notice shows: the keys reach the text.
  window_->type("y");
  window_->key("Return");
  // Commands run in the order they were made: anything of the five would be there first.
  ASSERT_TRUE(device_->waitForLogEntries(1, kHangGuard));
  const auto entries = device_->logEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["path"], "/insert");
  EXPECT_EQ(entries[0]["verdict"], "accepted");
  EXPECT_EQ(entries[0]["fields"]["text"], "xy");
  EXPECT_TRUE(window_->waitForNotice([](const std::string& t) { return t.empty(); }));
  EXPECT_TRUE(window_->dialogs().empty());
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
  EXPECT_TRUE(window_->nothingReported());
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
  EXPECT_TRUE(window_->nothingReported());
}

}  // namespace
}  // namespace tavelo::testing
