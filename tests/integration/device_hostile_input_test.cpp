// tavelo-device against hostile clients: bodies that would exhaust its stack or memory,
// encodings it must not unpack, requests cut short and clients that trickle bytes to hold
// connections. After each, a properly signed command must still go through.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json_writer.h"
#include "devicelink/signing.h"
#include "devicelink/signing_key.h"
#include "support/device_process.h"
#include "support/loopback.h"
#include "support/signed_request.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

int portOf(const DeviceProcess& device) {
  const std::string address = device.address();
  return std::stoi(address.substr(address.rfind(':') + 1));
}

// A plain TCP connection for requests that an HTTP client library would not send.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(connectLoopback(port)) {
    connected_ = fd_ >= 0;
    // A device that never answers nor closes ends a read after this, and the test fails on
    // what it got, instead of hanging.
    const timeval bound{60, 0};
    if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  // False once the device has closed the connection.
  bool send(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void finishSending() { ::shutdown(fd_, SHUT_WR); }

  // Everything the device sends until it closes the connection.
  std::string readToEnd() {
    std::string data;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return data;
      data.append(buf, static_cast<std::size_t>(n));
    }
  }

  // True once the device has closed (or reset) the connection, without waiting.
  bool closedByPeer() {
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, MSG_DONTWAIT | MSG_PEEK) <= 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The status of an HTTP reply text; 0 when there is none.
int statusOf(const std::string& reply) {
  if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12) return 0;
  return std::stoi(reply.substr(9, 3));
}

std::string request(const std::string& head, const std::string& body) {
  return "POST /insert HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + head +
         "\r\n" + body;
}

std::string withLength(const std::string& body, const std::string& extraHead = "") {
  return request(extraHead + "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

std::string nested(std::size_t depth) {
  return "{\"text\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// How long a signed command may go unanswered while hostile clients are about.
constexpr auto kAnswerBound = std::chrono::seconds(60);

class DeviceHostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.started());
    ASSERT_TRUE(key_.ok()) << key_.error().message();
  }

  std::string signedInsert(const std::string& text) {
    auto body = signedBody(*key_, "POST", "/insert", {{"text", text}});
    EXPECT_TRUE(body.ok()) << body.error().message();
    return body.ok() ? writeJsonObject(*body) : std::string();
  }

  // A fresh signed command, retried until the device answers it: under load a client may
  // give up while the device is still busy with hostile connections. A device that answers
  // none within the bound fails the test.
  void expectSignedCommandSucceeds(const std::string& text) {
    const std::string before = device_.text();
    const auto deadline = std::chrono::steady_clock::now() + kAnswerBound;
    for (;;) {
      auto reply = postJson(device_.url("/insert"), signedInsert(text));
      if (reply.ok()) {
        ASSERT_EQ(reply->status, 200) << reply->body;
        break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "no answer to a signed command: " << reply.error().message();
    }
    // An attempt the client gave up on may still have been applied.
    EXPECT_TRUE(device_.text().starts_with(before + text)) << device_.text();
  }

  TempProfile profile_;
  crypto::PublicPoint q_ = profile_.installNewKey();
  DeviceProcess device_{profile_.writePublicKeyFile(q_)};
  Result<SigningKey> key_ = desktopPrivateKey();
};

struct HostileRequest {
  const char* name;
  std::function<std::string(const std::string& signedBody)> bytes;  // the whole request
  int status;               // 0: the device may just close the connection
  bool stopsEarly = false;  // the client stops sending before the body is complete
};

TEST_F(DeviceHostileInput, RefusesEachBadBodyAndKeepsServingSignedCommands) {
  const std::vector<HostileRequest> rows = {
      {"nesting 30,000 deep within the size limit",
       [](const std::string&) { return withLength(nested(30000)); }, 400},
      {"nesting 100,000 deep", [](const std::string&) { return withLength(nested(100000)); }, 413},
      {"nesting 100,000 deep inside a string is only text",
       [](const std::string&) {
         return withLength("{\"text\":\"" + std::string(50000, '[') + "\"}");
       },
       400},
      {"body over 64 KiB",
       [](const std::string&) {
         return withLength("{\"text\":\"" + std::string(70 * 1024, 'x') + "\"}");
       },
       413},
      {"Content-Length over 64 KiB and no body sent",
       [](const std::string&) { return request("Content-Length: 1000000000\r\n", ""); }, 413},
      {"gzip Content-Encoding on a signed body",
       [](const std::string& body) { return withLength(body, "Content-Encoding: gzip\r\n"); }, 415},
      {"deflate Content-Encoding after identity",
       [](const std::string& body) {
         return withLength(body, "Content-Encoding: identity\r\nContent-Encoding: deflate\r\n");
       },
       415},
      {"chunked body",
       [](const std::string& body) {
         char size[32];
         std::snprintf(size, sizeof size, "%zx", body.size());
         return request("Transfer-Encoding: chunked\r\n",
                        std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n");
       },
       411},
      {"malformed JSON", [](const std::string&) { return withLength("{\"text\":"); }, 400},
      {"wrong types in a signed-looking body",
       [](const std::string& body) {
         std::string wrong = body;
         wrong.replace(wrong.find("\"text\":\"never\""), 14, "\"text\":7");
         return withLength(wrong);
       },
       400},
      {"body stops early",
       [](const std::string& body) {
         return request("Content-Length: " + std::to_string(body.size() + 100) + "\r\n", body);
       },
       0, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string signedBody = signedInsert("never");
    RawConnection conn(portOf(device_));
    ASSERT_TRUE(conn.connected());
    // The device may answer and close before the whole body is in; that is fine.
    (void)conn.send(row.bytes(signedBody));
    if (row.stopsEarly) conn.finishSending();
    const std::string reply = conn.readToEnd();
    if (row.status != 0) {
      EXPECT_EQ(statusOf(reply), row.status) << reply.substr(0, 300);
    }
    expectSignedCommandSucceeds("ok;");
  }
  EXPECT_EQ(device_.text().find("never"), std::string::npos) << device_.text();
  const auto entries = device_.logEntries();
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& e) {
    return e["verdict"] == "JSON body nests too deeply";
  })) << "the deep body reached the service and was refused there, log writer included";
}

TEST_F(DeviceHostileInput, TricklingClientsCannotHoldTheDeviceForever) {
  // More than the device has threads, and more than the 64 connections an earlier device
  // held at most; each sends its head one byte a second.
  constexpr int kTricklers = 100;
  std::atomic<int> cutOff{0};
  std::atomic<bool> giveUp{false};
  std::vector<std::thread> tricklers;
  for (int i = 0; i < kTricklers; ++i) {
    tricklers.emplace_back([&, port = portOf(device_)] {
      RawConnection conn(port);
      const std::string head = "POST /insert HTTP/1.1\r\nX-Slow: " + std::string(100000, 'a');
      for (std::size_t at = 0; at < head.size() && !giveUp; ++at) {
        if (!conn.send(head.substr(at, 1)) || conn.closedByPeer()) {
          ++cutOff;
          return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
    });
  }
  expectSignedCommandSucceeds("through;");
  const auto deadline = std::chrono::steady_clock::now() + kAnswerBound;
  while (cutOff < kTricklers && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(cutOff, kTricklers) << "the device let trickling clients hold connections";
  giveUp = true;
  for (auto& t : tricklers) t.join();
  expectSignedCommandSucceeds("again;");
}

// A request that comes in slowly but steadily (never idle long enough for the library's own
// time-out) is cut by the device's limits: a head still coming in 2 s after connecting, and
// any connection 8 s old. Each would be complete and answered well before the other limit.
TEST_F(DeviceHostileInput, SlowButSteadyRequestsAreCutByTheHeadDeadlineAndTheLifetime) {
  const std::string head = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string body(30, 'a');
  const struct {
    const char* name;
    std::string prompt;  // sent at once
    std::string slow;    // sent a byte at a time
    std::chrono::milliseconds pace;
  } cases[] = {
      // The head is complete after 6 s: past the head deadline, before the lifetime.
      {"head", "", head, std::chrono::milliseconds(6000 / head.size())},
      // The head is in at once; the body is complete after 15 s, past the lifetime.
      {"body",
       "POST /insert HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n",
       body, std::chrono::milliseconds(500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(portOf(device_));
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.send(c.prompt));
    bool cut = false;
    for (std::size_t at = 0; at < c.slow.size() && !cut; ++at) {
      std::this_thread::sleep_for(c.pace);
      cut = conn.closedByPeer() || !conn.send(c.slow.substr(at, 1));
    }
    const std::string reply = cut ? "" : conn.readToEnd();
    EXPECT_TRUE(cut) << "the whole request went in and was answered: " << reply;
    expectSignedCommandSucceeds(std::string(c.name) + ";");
  }
}

// Nonces leave the cache once their ts is older than the clock window, and not before: the
// log counts the nonces the device still remembers.
TEST_F(DeviceHostileInput, NoncesAreForgottenOnlyWhenTheirTimeStampIsOutOfTheWindow) {
  const std::int64_t now = unixNow();
  const std::string futureTs = std::to_string(now + 295);
  const std::int64_t pastTs = now - 295;
  const std::string future = writeJsonObject(
      signedBodyAt(*key_, "/insert", {{"text", "f"}}, futureTs, std::string(32, 'f')));
  const std::string past = writeJsonObject(signedBodyAt(
      *key_, "/insert", {{"text", "p"}}, std::to_string(pastTs), std::string(32, 'e')));
  auto status = [&](const std::string& body) {
    auto reply = postJson(device_.url("/insert"), body);
    EXPECT_TRUE(reply.ok()) << reply.error().message();
    return reply.ok() ? reply->status : 0;
  };

  ASSERT_EQ(status(future), 200);
  ASSERT_EQ(status(past), 200);
  EXPECT_EQ(device_.logEntries().back()["recentNonces"], 2);
  EXPECT_EQ(status(past), 409);
  EXPECT_EQ(device_.logEntries().back()["verdict"], "repeated nonce");

  while (unixNow() <= pastTs + 300) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(status(past), 409);
  EXPECT_EQ(device_.logEntries().back()["verdict"], "stale timestamp");
  expectSignedCommandSucceeds("n");
  EXPECT_EQ(device_.logEntries().back()["recentNonces"], 2) << "the past nonce was forgotten";
  EXPECT_EQ(status(future), 409) << "a nonce whose ts is still in the window stays";
  EXPECT_EQ(device_.logEntries().back()["verdict"], "repeated nonce");
  EXPECT_EQ(device_.text(), "fpn");
}

}  // namespace
}  // namespace tavelo::testing
