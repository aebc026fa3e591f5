// The window's path end to end: random realtime edits posted to the page-message queue, run
// by the real dispatcher against a real tavelo-device whose faults switch at random while the
// queue works. The last step is the phone coming back with no further typing: once the
// catch-up has run, the phone's text equals the page's, with nothing typed twice.
// TAVELO_PROPERTY_SEED=N reruns one seed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/page_message_queue.h"
#include "core/json/ui_action_writer.h"
#include "core/text/utf8.h"
#include "support/device_process.h"
#include "support/temp_profile.h"

namespace tavelo {
namespace {

using namespace std::chrono_literals;
using testing::DeviceProcess;
using testing::TempProfile;

const std::vector<std::string> kPieces = {"a", "b", " ", "你", "好", "😀", "e\u0301", "\n"};
// Faults whose outcome the desktop can know, or that may pass: a catch-up can always finish.
// ("status 409" and other refusals that will not pass end a catch-up on purpose; a phone that
// drops a command unread after it was sent in full is indistinguishable from one that applied
// it.)
const std::vector<std::string> kFaults = {"refuse", "status 503", "status 429",
                                          "close-after-apply"};

std::string realtimeMessage(const std::string& ip, const std::string& text) {
  return encodeUiAction("realtime", ip, text);
}

struct Run {
  std::mt19937 rng;
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  // Typing at the end, Backspace, or an edit somewhere inside.
  std::string edit(const std::string& page) {
    auto cps = decodeCodePoints(page);
    const int kind = below(4);
    if (kind == 2) {
      cps.resize(cps.size() > 1 ? cps.size() - 1 - below(2) : 0);
    } else {
      const auto added = decodeCodePoints(kPieces[below(kPieces.size())]);
      const std::size_t at =
          kind == 3 && !cps.empty() ? below(static_cast<int>(cps.size())) : cps.size();
      cps.insert(cps.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    }
    return encodeUtf8(cps.data(), cps.data() + cps.size());
  }
};

void runSeed(std::uint32_t seed, int steps) {
  SCOPED_TRACE("seed " + std::to_string(seed) +
               " (rerun with TAVELO_PROPERTY_SEED=" + std::to_string(seed) + ")");
  DeviceProcess device("", DeviceProcess::kWithControl);
  ASSERT_TRUE(device.started());
  const std::string ip = device.address();
  QueueLimits limits;
  limits.firstRetry = 20ms;
  limits.longestRetry = 200ms;
  // Faults switch on the worker between two requests: a switch while a request is on its way
  // could drop a command the phone had read in full, which no desktop can tell from one it
  // applied.
  std::mutex faultMu;
  std::string nextFault;
  bool switchFailed = false;
  const auto runBetweenFaults = [&](const UiAction& action) {
    {
      std::lock_guard lock(faultMu);
      if (!nextFault.empty()) {
        switchFailed = switchFailed || !device.setFault(nextFault);
        nextFault.clear();
      }
    }
    return runUiAction(action);
  };
  PageMessageQueue queue(
      runBetweenFaults, [](const Error&) {}, {}, limits);
  Run run{std::mt19937(seed)};
  std::string page;
  for (int step = 0; step < steps; ++step) {
    if (run.below(8) == 0) {
      std::lock_guard lock(faultMu);
      nextFault = run.below(2) ? "none" : kFaults[run.below(kFaults.size())];
    }
    page = run.edit(page);
    ASSERT_FALSE(queue.post(realtimeMessage(ip, page)).failed());
    // The user's pace: some changes merge while one is on its way, some go alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(run.below(15)));
  }
  {
    // The phone comes back before the catch-up's next attempt.
    std::lock_guard lock(faultMu);
    nextFault = "none";
  }
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (device.text() != page && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(device.text(), page);
  std::lock_guard lock(faultMu);
  EXPECT_FALSE(switchFailed);
}

TEST(CatchUpProperty, ThePhoneGetsThePagesTextOnceItComesBackWithoutFurtherTyping) {
  TempProfile profile;
  profile.installNewKey();
  if (const char* fixed = std::getenv("TAVELO_PROPERTY_SEED")) {
    runSeed(static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10)), 300);
    return;
  }
  runSeed(20261216, 150);
  runSeed(18, 150);
  runSeed(std::random_device{}(), 150);
}

}  // namespace
}  // namespace tavelo
