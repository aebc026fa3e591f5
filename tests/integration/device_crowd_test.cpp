// tavelo-device among many hostile connections at once: header floods must not grow its
// memory, and a thousand clients that trickle a request head must not keep the real client
// out. Each test ends with signed commands that must go through.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json_writer.h"
#include "devicelink/signing.h"
#include "devicelink/signing_key.h"
#include "support/device_process.h"
#include "support/hostile_clients.h"
#include "support/signed_request.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

// Generous: the machine is loaded, and a failing device should fail the test, not hang it.
constexpr auto kBound = std::chrono::seconds(60);

int portOf(const DeviceProcess& device) {
  const std::string address = device.address();
  return std::stoi(address.substr(address.rfind(':') + 1));
}

class DeviceCrowd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.started());
    ASSERT_TRUE(key_.ok()) << key_.error().message();
  }

  // One attempt: the status of a fresh signed insert, 0 when no reply came.
  long insert(const std::string& text) {
    auto body = signedBody(*key_, "POST", "/insert", {{"text", text}});
    if (!body.ok()) return 0;
    auto reply = postJson(device_.url("/insert"), writeJsonObject(*body));
    return reply.ok() ? reply->status : 0;
  }

  TempProfile profile_;
  crypto::PublicPoint q_ = profile_.installNewKey();
  DeviceProcess device_{profile_.writePublicKeyFile(q_)};
  Result<SigningKey> key_ = desktopPrivateKey();
};

TEST_F(DeviceCrowd, AHeaderFloodIsCutOffAndLeavesMemoryAsItWas) {
  // Far more header text than any command has; a device that kept it all would grow by
  // kConnections * kRounds * kCap.
  constexpr int kConnections = 8, kRounds = 3;
  constexpr std::size_t kCap = 4 << 20;
  ASSERT_EQ(insert("before;"), 200);
  const auto flood = [](int port) {
    return floodHeaders(port, kCap, std::chrono::steady_clock::now() + kBound, kBound);
  };
  (void)flood(portOf(device_));  // first use of the code and buffers involved
  const long before = residentKiB(device_.pid());
  ASSERT_GT(before, 0);

  std::mutex mu;
  std::vector<Flood> floods;
  std::vector<std::thread> threads;
  for (int c = 0; c < kConnections; ++c) {
    threads.emplace_back([&, port = portOf(device_)] {
      for (int r = 0; r < kRounds; ++r) {
        const Flood f = flood(port);
        std::lock_guard lock(mu);
        floods.push_back(f);
      }
    });
  }
  for (auto& t : threads) t.join();

  const long after = residentKiB(device_.pid());
  EXPECT_LE(after - before, 4 * 1024) << "RSS " << before << " KiB -> " << after << " KiB";
  ASSERT_EQ(floods.size(), static_cast<std::size_t>(kConnections * kRounds));
  for (const Flood& f : floods) {
    EXPECT_LT(f.sent, kCap) << "the device took " << f.sent << " bytes of one request head";
    // The reply may be lost when the device closes while header lines are still arriving.
    if (f.status != 0) {
      EXPECT_EQ(f.status, 431);
    }
  }
  EXPECT_EQ(insert("after;"), 200);
  EXPECT_EQ(device_.text(), "before;after;");
}

TEST_F(DeviceCrowd, AThousandTricklingClientsLeaveRoomForTwentyCommandsInARow) {
  constexpr std::size_t kCrowd = 1000;
  ASSERT_TRUE(raiseDescriptorLimit(kCrowd + 256)) << "the test needs more open files";
  TricklingCrowd crowd(portOf(device_), kCrowd, kBound);
  ASSERT_TRUE(crowd.waitUntilAllOpen()) << crowd.open() << " of " << kCrowd << " connected";
  // Once the device has dealt with a crowd's worth of them (cut them off, say), the crowd is
  // what a real client meets: as many connections again, some of them long open.
  ASSERT_TRUE(crowd.waitUntilClosedByDevice(kCrowd)) << crowd.closedByDevice() << " closed";
  ASSERT_TRUE(crowd.waitUntilAllOpen()) << crowd.open() << " of " << kCrowd << " connected";

  std::string expected;
  for (int i = 0; i < 20; ++i) {
    const std::string text = std::to_string(i) + ";";
    EXPECT_EQ(insert(text), 200) << "command " << i << " with " << crowd.open()
                                 << " trickling connections open";
    expected += text;
  }
  EXPECT_GE(crowd.open(), kCrowd / 2) << "the crowd was not there while the commands went";
  EXPECT_EQ(device_.text(), expected);
  std::string order;
  for (const auto& entry : device_.logEntries()) {
    order += entry["fields"].value("text", std::string("?"));
  }
  EXPECT_EQ(order, expected) << "each applied once, in the order sent";
}

}  // namespace
}  // namespace tavelo::testing
