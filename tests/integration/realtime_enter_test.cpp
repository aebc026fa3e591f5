// Enter after realtime typing, end to end: the page's messages go through the window's queue and
// the real dispatcher to a real tavelo-device, whose input method keeps mirrored text as
// composing text and commits it on insert. Whatever the user does, the phone ends with the
// text once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/page_message_queue.h"
#include "core/json/ui_action_writer.h"
#include "support/device_process.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"

namespace tavelo {
namespace {

using namespace std::chrono_literals;
using testing::DeviceProcess;
using testing::kToolHangGuard;
using testing::TempProfile;

// Follows each step's messages: the queue runs messages in the order they were posted, so once
// it has run this one, it has run everything the step posted before it.
constexpr const char* kStepDone = "step done";

struct Sent {
  std::string action, text;
};

struct Step {
  std::string what;
  std::vector<Sent> page;  // what the page posts, each after its saveIP
  std::string fault;       // a fault mode for the device first ("none": back), if not empty
  bool catchUp = false;    // then waits until the catch-up has ended
  std::string phone;       // the phone's text afterwards
};

struct Scenario {
  std::string name;
  std::vector<Step> steps;
  // The paths the device accepted, in order: each command once.
  std::vector<std::string> accepted;
  std::size_t failures = 0;  // failures the window showed
  std::chrono::milliseconds firstRetry = 20ms;
};

// What the window's queue reports, shared with its worker, which may outlive the window.
struct Reports {
  std::mutex mu;
  std::condition_variable changed;
  std::size_t stepsDone = 0;
  std::size_t failures = 0;
  bool retrying = false;

  template <typename F>
  void note(F change) {
    {
      std::lock_guard lock(mu);
      change();
    }
    changed.notify_all();
  }
  template <typename F>
  bool waitFor(F condition) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, kToolHangGuard, condition);
  }
};

// The window's path: the page's messages on a queue run by the real dispatcher.
class Window {
 public:
  Window(std::string ip, std::chrono::milliseconds firstRetry)
      : ip_(std::move(ip)),
        reports_(std::make_shared<Reports>()),
        queue_(
            [r = reports_](const UiAction& action) {
              DeliveryResult result = runUiAction(action);
              if (action.action == "saveIP" && action.text == kStepDone) {
                r->note([&] { ++r->stepsDone; });
              }
              return result;
            },
            [r = reports_](const Error&) { r->note([&] { ++r->failures; }); },
            [r = reports_](CatchUpState state) {
              r->note([&] { r->retrying = state != kNotRetrying; });
            },
            QueueLimits{.firstRetry = firstRetry,
                        .longestRetry = std::max<std::chrono::milliseconds>(firstRetry, 200ms)}) {}

  // Posts the page's messages, each after its saveIP, and waits until the queue has run them.
  ::testing::AssertionResult send(const std::vector<Sent>& page) {
    const std::size_t step = ++steps_;
    for (const auto& m : page) {
      if (!post("saveIP", "") || !post(m.action, m.text)) {
        return ::testing::AssertionFailure() << "the queue refused a message";
      }
    }
    if (!post("saveIP", kStepDone)) return ::testing::AssertionFailure() << "refused";
    if (reports_->waitFor([&] { return reports_->stepsDone >= step; })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the queue never ran the step's messages";
  }

  ::testing::AssertionResult catchUpEnds() {
    if (reports_->waitFor([&] { return !reports_->retrying; })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the catch-up never ended";
  }

  bool retrying() {
    std::lock_guard lock(reports_->mu);
    return reports_->retrying;
  }
  std::size_t failures() {
    std::lock_guard lock(reports_->mu);
    return reports_->failures;
  }

 private:
  bool post(const std::string& action, const std::string& text) {
    return !queue_.post(encodeUiAction(action, ip_, text)).failed();
  }

  std::string ip_;
  std::size_t steps_ = 0;
  std::shared_ptr<Reports> reports_;
  PageMessageQueue queue_;
};

TEST(RealtimeEnter, ThePhoneGetsTheTextOnce) {
  TempProfile profile;
  profile.installNewKey();

  const std::vector<Scenario> scenarios = {
      {"realtime, a pause, Enter; then a key; then select all and Backspace",
       {
           {"abc, pause", {{"realtime", "abc"}}, "", false, "abc"},
           {"Enter", {{"insert", "abc"}}, "", false, "abc"},
           {"d", {{"realtime", "abcd"}}, "", false, "abcd"},
           {"select all, Backspace", {{"realtime", ""}}, "", false, ""},
       },
       {"/input", "/insert", "/input", "/input"}},
      // The page sends the pending text first, then the insert.
      {"realtime and Enter at once",
       {{"xyz, Enter", {{"realtime", "xyz"}, {"insert", "xyz"}}, "", false, "xyz"}},
       {"/input", "/insert"}},
      // Deferred after the pause: the insert carries the whole text area, the pause's text
      // and what was typed since.
      {"realtime, a pause, Alt, a key, Enter",
       {
           {"abc, pause", {{"realtime", "abc"}}, "", false, "abc"},
           {"Alt, x, Enter", {{"insert", "abcx"}}, "", false, "abcx"},
       },
       {"/input", "/insert"}},
      // The text area keeps its text: each Enter sends it again.
      {"deferred, Enter, Enter",
       {
           {"xy, Enter", {{"insert", "xy"}}, "", false, "xy"},
           {"Enter", {{"insert", "xy"}}, "", false, "xyxy"},
       },
       {"/insert", "/insert"}},
      // Enter before the next attempt: what the phone lacks goes ahead of the insert.
      {"an outage, the phone back, Enter before the catch-up's next attempt",
       {
           {"abc, pause", {{"realtime", "abc"}}, "refuse", false, ""},
           {"Enter", {{"insert", "abc"}}, "none", false, "abc"},
       },
       {"/input", "/insert"},
       1,
       std::chrono::hours(1)},
      {"an outage, the catch-up, Enter",
       {
           {"abc, pause", {{"realtime", "abc"}}, "refuse", false, ""},
           {"the phone back", {}, "none", true, "abc"},
           {"Enter", {{"insert", "abc"}}, "", false, "abc"},
       },
       {"/input", "/insert"},
       1},
      // The insert fails like the change before it; the catch-up brings the text once.
      {"realtime and Enter at once during an outage, then the catch-up",
       {
           {"abc, Enter", {{"realtime", "abc"}, {"insert", "abc"}}, "refuse", false, ""},
           {"the phone back", {}, "none", true, "abc"},
       },
       {"/input"},
       2},
  };

  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    DeviceProcess device("", DeviceProcess::kWithControl);
    ASSERT_TRUE(device.started());
    Window window(device.address(), scenario.firstRetry);
    for (const auto& step : scenario.steps) {
      SCOPED_TRACE(step.what);
      if (!step.fault.empty()) {
        ASSERT_TRUE(device.setFault(step.fault));
      }
      ASSERT_TRUE(window.send(step.page));
      if (step.catchUp) {
        ASSERT_TRUE(window.catchUpEnds());
      }
      EXPECT_EQ(device.text(), step.phone);
    }
    // Nothing is left to send later.
    EXPECT_FALSE(window.retrying());
    EXPECT_EQ(window.failures(), scenario.failures);
    std::vector<std::string> accepted;
    for (const auto& e : device.logEntries()) {
      if (e["verdict"] == "accepted") accepted.push_back(e["path"]);
    }
    EXPECT_EQ(accepted, scenario.accepted);
  }
}

}  // namespace
}  // namespace tavelo
