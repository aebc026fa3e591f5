// Switching tavelo-device's fault mode while commands are under way: a command the desktop
// has sent in full is applied and answered before the device goes away, so the desktop never
// sees "sent in full, no reply" for a command that was not applied.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/json/json_writer.h"
#include "devicelink/signing.h"
#include "devicelink/signing_key.h"
#include "support/device_process.h"
#include "support/loopback.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

constexpr auto kBound = std::chrono::seconds(60);

// A blocking connection that sends one whole request and reads the status of the reply.
class SentRequest {
 public:
  SentRequest(int port, const std::string& bytes) : fd_(connectLoopback(port)) {
    sent_ = fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                            static_cast<ssize_t>(bytes.size());
  }
  ~SentRequest() {
    if (fd_ >= 0) ::close(fd_);
  }
  SentRequest(const SentRequest&) = delete;
  SentRequest& operator=(const SentRequest&) = delete;

  bool sent() const { return sent_; }
  // 0 when the connection ends (or the bound passes) without a status line.
  int status() {
    std::string reply;
    char buf[1024];
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (reply.size() < 12 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<std::size_t>(n));
    }
    return reply.starts_with("HTTP/1.1 ") && reply.size() >= 12 ? std::stoi(reply.substr(9, 3)) : 0;
  }

 private:
  int fd_;
  bool sent_ = false;
};

TEST(DeviceFaultSwitch, CommandsSentInFullBeforeTheDeviceGoesAwayAreAppliedAndAnswered) {
  TempProfile profile;
  std::vector<std::string> args = DeviceProcess::kWithControl;
  // Each command lingers in the device for up to half a second after it was read.
  args.insert(args.end(), {"--random-delay-ms", "500"});
  DeviceProcess device(profile.writePublicKeyFile(profile.installNewKey()), args);
  ASSERT_TRUE(device.started());
  auto key = desktopPrivateKey();
  ASSERT_TRUE(key.ok()) << key.error().message();
  const int port = std::stoi(device.address().substr(device.address().rfind(':') + 1));

  std::string expected;
  for (const char* mode : {"refuse", "unanswered"}) {
    SCOPED_TRACE(mode);
    std::vector<std::unique_ptr<SentRequest>> requests;
    for (char letter = 'a'; letter < 'f'; ++letter) {
      const std::string text = std::string(mode).substr(0, 1) + letter;
      expected += text;
      auto body = signedBody(*key, "POST", "/insert", {{"text", text}});
      ASSERT_TRUE(body.ok()) << body.error().message();
      const std::string json = writeJsonObject(*body);
      requests.push_back(std::make_unique<SentRequest>(
          port,
          "POST /insert HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
          "Connection: close\r\nContent-Length: " +
              std::to_string(json.size()) + "\r\n\r\n" + json));
      ASSERT_TRUE(requests.back()->sent());
    }
    ASSERT_TRUE(device.setFault(mode));
    for (auto& r : requests) EXPECT_EQ(r->status(), 200);
    ASSERT_TRUE(device.setFault("none"));
  }
  std::string text = device.text();
  std::sort(text.begin(), text.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace tavelo::testing
