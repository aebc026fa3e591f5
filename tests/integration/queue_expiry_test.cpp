// The window's queue with its real limits and the real dispatcher against a phone that takes
// commands but never answers: what waited more than 10 s behind the unanswered ones is not
// sent, so it cannot arrive late.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/page_message_queue.h"
#include "core/json/ui_action_writer.h"
#include "devicelink/failure_text.h"
#include "support/device_process.h"
#include "support/temp_profile.h"

namespace tavelo {
namespace {

using namespace std::chrono_literals;
using testing::DeviceProcess;
using testing::TempProfile;

std::string insert(const std::string& ip, const std::string& text) {
  return encodeUiAction("insert", ip, text);
}

TEST(QueueExpiry, ACommandThatWaitedMoreThanTenSecondsIsNotSent) {
  TempProfile profile;
  profile.installNewKey();
  DeviceProcess device("", DeviceProcess::kWithControl);
  ASSERT_TRUE(device.started());
  const std::string ip = device.address();
  ASSERT_TRUE(device.setFault("hang"));  // applies, then never replies: 5 s each

  std::mutex mu;
  std::condition_variable changed;
  std::vector<Error> failures;
  PageMessageQueue queue(runUiAction, [&](const Error& e) {
    std::lock_guard lock(mu);
    failures.push_back(e);
    changed.notify_all();
  });
  for (const char* text : {"1", "2", "3"}) ASSERT_FALSE(queue.post(insert(ip, text)).failed());
  {
    // Two unanswered commands (may have arrived), then the third, which waited 10 s or more.
    std::unique_lock lock(mu);
    ASSERT_TRUE(changed.wait_for(lock, 120s, [&] { return failures.size() >= 3; }));
    EXPECT_TRUE(failures[0].message().starts_with(noReplyInTimeLine())) << failures[0].message();
    EXPECT_EQ(failures[2].message(), waitedTooLongLine());
    EXPECT_EQ(failures[2].kind(), ErrorKind::CommandExpired);
  }
  // A command after the phone is back arrives, and nothing came before it but the two.
  ASSERT_TRUE(device.setFault("none"));
  ASSERT_FALSE(queue.post(insert(ip, "after")).failed());
  ASSERT_TRUE(device.waitForLogEntries(3));
  std::vector<std::string> texts;
  for (const auto& entry : device.logEntries()) texts.push_back(entry["fields"]["text"]);
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "2", "after"}));
  EXPECT_EQ(device.text(), "12after");
}

}  // namespace
}  // namespace tavelo
