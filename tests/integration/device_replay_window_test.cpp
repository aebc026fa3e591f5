// A captured command played again from many threads while the device's clock crosses the end
// of its five-minute window. The device is told its time through the test clock hook, so the
// edge comes as soon as the test moves the clock, not after five minutes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json_writer.h"
#include "devicelink/signing.h"
#include "devicelink/signing_key.h"
#include "support/device_process.h"
#include "support/signed_request.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

constexpr std::int64_t kWindowSeconds = 300;

// Replaces the device's "now" in one step, so a request never reads half a number.
void setDeviceClock(const std::string& file, std::int64_t seconds) {
  writeWholeFile(file + ".next", std::to_string(seconds) + "\n");
  std::filesystem::rename(file + ".next", file);
}

struct Verdicts {
  int accepted = 0, repeated = 0, stale = 0, other = 0;
};

Verdicts verdictsFor(const DeviceProcess& device, const std::string& nonce) {
  Verdicts v;
  for (const auto& entry : device.logEntries()) {
    if (entry["fields"].value("nonce", "") != nonce) continue;
    const std::string verdict = entry["verdict"];
    if (verdict == "accepted") {
      ++v.accepted;
    } else if (verdict == "repeated nonce") {
      ++v.repeated;
    } else if (verdict == "stale timestamp") {
      ++v.stale;
    } else {
      ++v.other;
    }
  }
  return v;
}

TEST(DeviceReplayWindow, ACommandReplayedAcrossTheWindowsEdgeIsAppliedOnce) {
  TempProfile profile;
  const std::string clockFile = profile.root() + "/device-now";
  const std::int64_t start = unixNow();
  setDeviceClock(clockFile, start);
  ::setenv("TAVELO_TEST_DEVICE_NOW_FILE", clockFile.c_str(), 1);
  // The pause between the clock check and the nonce cache is where a second clock reading
  // would let the copies through.
  DeviceProcess device(profile.writePublicKeyFile(profile.installNewKey()),
                       {"--random-delay-ms", "10"});
  ::unsetenv("TAVELO_TEST_DEVICE_NOW_FILE");
  ASSERT_TRUE(device.started());
  auto key = desktopPrivateKey();
  ASSERT_TRUE(key.ok()) << key.error().message();

  constexpr int kThreads = 8;
  const std::string rounds = "ABC";
  std::string expectedText;
  for (std::size_t round = 0; round < rounds.size(); ++round) {
    SCOPED_TRACE("round " + std::string(1, rounds[round]));
    const std::int64_t ts = start + static_cast<std::int64_t>(round) * 10 * kWindowSeconds;
    setDeviceClock(clockFile, ts);
    const auto nonce = randomNonce();
    ASSERT_TRUE(nonce.ok());
    const std::string captured = writeJsonObject(signedBodyAt(
        *key, "/insert", {{"text", std::string(1, rounds[round])}}, std::to_string(ts), *nonce));
    auto first = postJson(device.url("/insert"), captured);
    ASSERT_TRUE(first.ok()) << first.error().message();
    ASSERT_EQ(first->status, 200) << first->body;
    expectedText += rounds[round];

    // Each thread plays kCopies copies per second of the device's clock, while the fresh command
    // of that second is on its way: a bounded log, however slow the build.
    constexpr int kCopies = 4;
    std::atomic<bool> stop{false};
    std::atomic<int> step{0};
    std::atomic<int> appliedAgain{0};
    std::vector<std::thread> replayers;
    for (int i = 0; i < kThreads; ++i) {
      replayers.emplace_back([&] {
        for (int done = 0; !stop;) {
          if (step == done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
          }
          done = step;
          for (int n = 0; n < kCopies; ++n) {
            auto reply = postJson(device.url("/insert"), captured);
            if (reply.ok() && reply->status == 200) ++appliedAgain;
          }
        }
      });
    }
    // Second by second over the edge. A fresh command at each new second makes the cache forget
    // what has become too old, while copies checked a moment earlier may still be on their way
    // to it.
    for (std::int64_t offset = kWindowSeconds - 2; offset <= kWindowSeconds + 2; ++offset) {
      const std::size_t logged = device.logEntries().size();
      setDeviceClock(clockFile, ts + offset);
      ++step;
      const auto freshNonce = randomNonce();
      EXPECT_TRUE(freshNonce.ok());
      const std::string fresh = writeJsonObject(
          signedBodyAt(*key, "/insert", {{"text", "."}}, std::to_string(ts + offset),
                       freshNonce.ok() ? *freshNonce : std::string(32, 'f')));
      auto reply = postJson(device.url("/insert"), fresh);
      EXPECT_TRUE(reply.ok() && reply->status == 200);
      if (reply.ok() && reply->status == 200) expectedText += ".";
      // No ASSERT while the threads run: they must be joined first.
      EXPECT_TRUE(device.waitForLogEntries(logged + 1 + kThreads * kCopies));
    }
    stop = true;
    for (auto& t : replayers) t.join();

    const Verdicts v = verdictsFor(device, *nonce);
    EXPECT_EQ(appliedAgain.load(), 0);
    EXPECT_EQ(v.accepted, 1);
    EXPECT_EQ(v.other, 0);
    EXPECT_GT(v.repeated, 0) << "no copy came while the command was still in its window";
    EXPECT_GT(v.stale, 0) << "no copy came after the window";
    EXPECT_EQ(device.text(), expectedText);
  }
}

}  // namespace
}  // namespace tavelo::testing
