// tavelo-device among many hostile connections at once: header floods must not grow its
// memory, and a thousand clients that trickle a request head must not keep the real client
// out. Each test ends with signed commands that must go through.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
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

using Clock = std::chrono::steady_clock;

// Generous: the machine is loaded, and a failing device should fail the test, not hang it.
constexpr auto kBound = std::chrono::seconds(60);

int portOf(const DeviceProcess& device) {
  const std::string address = device.address();
  return std::stoi(address.substr(address.rfind(':') + 1));
}

// A non-blocking TCP socket connecting to the device on loopback; -1 on failure.
int startConnecting(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The device's resident memory in KiB, from /proc; 0 when it cannot be read.
long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

// Room for the crowd and the test's own descriptors.
bool raiseDescriptorLimit(rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= wanted) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Connections that each send a request head one byte at a time and never finish it, all
// driven from one poll loop. One the device closes is opened again, so the crowd keeps its
// size while the test runs.
class TricklingCrowd {
 public:
  TricklingCrowd(int port, std::size_t size) : port_(port), slots_(size) {
    thread_ = std::thread([this] { run(); });
  }
  ~TricklingCrowd() {
    stop_ = true;
    thread_.join();
    for (const Slot& s : slots_) {
      if (s.fd >= 0) ::close(s.fd);
    }
  }
  TricklingCrowd(const TricklingCrowd&) = delete;
  TricklingCrowd& operator=(const TricklingCrowd&) = delete;

  // Waits until every connection is open at the same time; false after the bound.
  bool waitUntilAllOpen() const {
    return waitFor([this] { return open_ >= slots_.size(); });
  }
  // Waits until the device has closed n of the crowd's connections; false after the bound.
  bool waitUntilClosedByDevice(std::size_t n) const {
    return waitFor([this, n] { return closedByDevice_ >= n; });
  }
  std::size_t open() const { return open_; }
  std::size_t closedByDevice() const { return closedByDevice_; }

 private:
  template <typename Condition>
  static bool waitFor(Condition done) {
    const auto deadline = Clock::now() + kBound;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  struct Slot {
    int fd = -1;
    bool connected = false;
    std::size_t sent = 0;
  };
  static constexpr std::string_view kHead = "POST /insert HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";

  void reopen(Slot& s) {
    if (s.fd >= 0) ::close(s.fd);
    if (s.connected) --open_;
    s = Slot{startConnecting(port_)};
  }

  void run() {
    for (Slot& s : slots_) reopen(s);
    auto nextByte = Clock::now();
    while (!stop_) {
      std::vector<pollfd> fds;
      fds.reserve(slots_.size());
      for (const Slot& s : slots_) {
        fds.push_back({s.fd, static_cast<short>(s.connected ? POLLIN : POLLOUT), 0});
      }
      ::poll(fds.data(), fds.size(), 20);
      for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& s = slots_[i];
        if (s.fd < 0) {
          reopen(s);
        } else if (!s.connected && fds[i].revents != 0) {
          int err = 0;
          socklen_t len = sizeof err;
          ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
          if (err != 0) {
            reopen(s);
          } else {
            s.connected = true;
            ++open_;
          }
        } else if (s.connected && fds[i].revents != 0) {
          // The device answered or hung up: either way this connection is over.
          ++closedByDevice_;
          reopen(s);
        }
      }
      if (Clock::now() < nextByte) continue;
      // One byte per connection every 200 ms: never a whole head within the device's limits.
      nextByte = Clock::now() + std::chrono::milliseconds(200);
      for (Slot& s : slots_) {
        if (!s.connected) continue;
        const char byte = s.sent < kHead.size() ? kHead[s.sent] : 'a';
        if (::send(s.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
          ++s.sent;
        } else if (errno != EAGAIN) {
          ++closedByDevice_;
          reopen(s);
        }
      }
    }
  }

  const int port_;
  std::vector<Slot> slots_;
  std::atomic<std::size_t> open_{0};
  std::atomic<std::size_t> closedByDevice_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What one flooding connection saw.
struct Flood {
  std::size_t sent = 0;
  int status = 0;  // of the device's reply, 0 when none could be read
};

// Sends a request head that never ends, one header line after another, until the device
// stops taking them or cap bytes are out; then reads what the device answered.
Flood floodHeaders(int port, std::size_t cap) {
  Flood flood;
  const int fd = startConnecting(port);
  if (fd < 0) return flood;
  pollfd connecting{fd, POLLOUT, 0};
  ::poll(&connecting, 1, static_cast<int>(std::chrono::milliseconds(kBound).count()));
  std::string lines = "POST /insert HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (int i = 0; lines.size() < 64 * 1024; ++i) {
    lines += "X-Flood-" + std::to_string(i) + ": " + std::string(48, 'f') + "\r\n";
  }
  const auto deadline = Clock::now() + kBound;
  while (flood.sent < cap && Clock::now() < deadline) {
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 100);
    const ssize_t n = ::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      flood.sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN) {
      break;  // the device closed the connection
    }
  }
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buf[4096];
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (reply.starts_with("HTTP/1.1 ") && reply.size() >= 12)
    flood.status = std::stoi(reply.substr(9, 3));
  return flood;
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
  (void)floodHeaders(portOf(device_), kCap);  // first use of the code and buffers involved
  const long before = residentKiB(device_.pid());
  ASSERT_GT(before, 0);

  std::mutex mu;
  std::vector<Flood> floods;
  std::vector<std::thread> threads;
  for (int c = 0; c < kConnections; ++c) {
    threads.emplace_back([&, port = portOf(device_)] {
      for (int r = 0; r < kRounds; ++r) {
        const Flood f = floodHeaders(port, kCap);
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
  TricklingCrowd crowd(portOf(device_), kCrowd);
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
