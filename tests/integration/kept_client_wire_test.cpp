// Commands sent one after another from one thread share its kept HTTP client, yet the phone
// must see each as it would from a client made for it: its own connection, closed after the
// reply, and the same bytes; and each command's outcome must be judged from that command only.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/post_signed.h"
#include "support/device_process.h"
#include "support/loopback.h"
#include "support/temp_profile.h"

namespace tavelo {
namespace {

using platform::HttpOutcome;
using testing::DeviceProcess;
using testing::TempProfile;

constexpr auto kWaitBound = std::chrono::seconds(20);

// A loopback HTTP/1.1 server that leaves every connection open after its reply, as a phone may,
// and records the raw bytes of each: a client that reused a connection would send its next
// request on it. The n-th request overall gets the n-th reply (the last one repeats).
class ConnectionRecorder {
 public:
  struct Connection {
    std::string bytes;
    bool closedByClient = false;
  };

  explicit ConnectionRecorder(std::vector<std::string> replies)
      : replies_(std::move(replies)), listenFd_(testing::listenLoopback(8)) {
    port_ = testing::boundPort(listenFd_);
    thread_ = std::thread([this] { run(); });
  }
  ~ConnectionRecorder() {
    stop_ = true;
    thread_.join();
    for (const int fd : fds_) ::close(fd);
    ::close(listenFd_);
  }

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // The connections once n of them have come and been closed by the client; fewer if the
  // bound passes first.
  std::vector<Connection> closedConnections(std::size_t n) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, kWaitBound, [&] {
      std::size_t closed = 0;
      for (const Connection& c : connections_) closed += c.closedByClient ? 1 : 0;
      return closed >= n;
    });
    return connections_;
  }

 private:
  void run() {
    std::vector<std::size_t> answered;  // bytes of each connection's requests already answered
    while (!stop_) {
      std::vector<pollfd> polled{{listenFd_, POLLIN, 0}};
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        polled.push_back({connections_[i].closedByClient ? -1 : fds_[i], POLLIN, 0});
      }
      if (::poll(polled.data(), polled.size(), 50) <= 0) continue;
      if (polled[0].revents & POLLIN) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          std::lock_guard lock(mu_);
          fds_.push_back(fd);
          connections_.emplace_back();
          answered.push_back(0);
        }
      }
      for (std::size_t i = 1; i < polled.size(); ++i) {
        if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[8192];
        const ssize_t n = ::recv(polled[i].fd, buf, sizeof buf, 0);
        std::lock_guard lock(mu_);
        Connection& c = connections_[i - 1];
        if (n <= 0) {
          c.closedByClient = true;
          ::shutdown(polled[i].fd, SHUT_RDWR);
        } else {
          c.bytes.append(buf, static_cast<std::size_t>(n));
          answerWhole(polled[i].fd, c.bytes, answered[i - 1]);
        }
        changed_.notify_all();
      }
    }
  }

  // Replies to every request of the connection that has come in whole.
  void answerWhole(int fd, const std::string& bytes, std::size_t& answered) {
    for (;;) {
      const std::size_t headEnd = bytes.find("\r\n\r\n", answered);
      if (headEnd == std::string::npos) return;
      static const std::regex kLength("\r\nContent-Length: *([0-9]+)", std::regex::icase);
      std::smatch m;
      const std::string head = bytes.substr(answered, headEnd - answered);
      const std::size_t length =
          std::regex_search(head, m, kLength) ? std::stoul(m[1].str()) : std::size_t{0};
      if (bytes.size() < headEnd + 4 + length) return;
      answered = headEnd + 4 + length;
      const std::string& reply = replies_[std::min(requests_++, replies_.size() - 1)];
      (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
  }

  std::vector<std::string> replies_;
  std::size_t requests_ = 0;
  int listenFd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<int> fds_;
  std::vector<Connection> connections_;
};

// The bytes with what differs from one command to the next put in words: the signature fields'
// values (when they have their form) and the body's length (when it is the body's).
std::string withoutSignatureValues(const std::string& bytes) {
  const std::size_t headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string::npos) return bytes;
  std::string head = bytes.substr(0, headEnd + 4);
  const std::string body = bytes.substr(headEnd + 4);
  head = std::regex_replace(head, std::regex("Content-Length: " + std::to_string(body.size())),
                            "Content-Length: LENGTH");
  std::string shown = std::regex_replace(body, std::regex(R"("nonce":"[A-Za-z0-9+/]{22,}=*")"),
                                         R"("nonce":"NONCE")");
  shown =
      std::regex_replace(shown, std::regex(R"("sig":"[A-Za-z0-9+/]{80,}=*")"), R"("sig":"SIG")");
  shown = std::regex_replace(shown, std::regex(R"("ts":"[0-9]{10}")"), R"("ts":"TS")");
  return head + shown;
}

class KeptClient : public ::testing::Test {
 protected:
  void SetUp() override { profile_.installNewKey(); }
  TempProfile profile_;
};

// Two different commands in a row, the first answered with a complete reply that would let a
// client keep its connection: each comes on a connection of its own, which the client closes
// after the reply, with the framing the phone has always seen.
TEST_F(KeptClient, EachCommandComesOnItsOwnConnectionWithTheSameBytes) {
  ConnectionRecorder server({"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope",
                             "HTTP/1.1 204 No Content\r\n\r\n"});
  const DeliveryResult first =
      postSignedReport(server.address(), "POST", "/delete", {{"count", std::int64_t{1}}});
  const DeliveryResult second =
      postSignedReport(server.address(), "POST", "/input",
                       {{"delete", std::int64_t{0}}, {"insert", std::string("好 <a&b>\n")}});
  EXPECT_EQ(first.reason, EndReason::ErrorStatus) << first.message();
  EXPECT_EQ(second.reason, EndReason::HeadComplete) << second.message();

  const auto connections = server.closedConnections(2);
  std::string seen;
  for (const auto& c : connections) seen += "[" + c.bytes + "]\n";
  ASSERT_EQ(connections.size(), 2u) << seen;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  const std::string expected[] = {
      "POST /delete HTTP/1.1\r\n" + host +
          "Content-Type: application/json;charset=UTF-8\r\n"
          "Content-Length: LENGTH\r\n\r\n"
          R"({"count":1,"keyId":"desktop-v1","nonce":"NONCE","sig":"SIG","ts":"TS"})",
      "POST /input HTTP/1.1\r\n" + host +
          "Content-Type: application/json;charset=UTF-8\r\n"
          "Content-Length: LENGTH\r\n\r\n"
          R"({"delete":0,"insert":"好 \u003ca\u0026b\u003e\n","keyId":"desktop-v1",)"
          R"("nonce":"NONCE","sig":"SIG","ts":"TS"})",
  };
  for (std::size_t i = 0; i < connections.size(); ++i) {
    EXPECT_TRUE(connections[i].closedByClient) << "connection " << i << " left open";
    EXPECT_EQ(withoutSignatureValues(connections[i].bytes), expected[i]) << "connection " << i;
  }
}

// Outcomes are judged from what the handle measured (connect time, bytes sent): on a kept
// handle each must be the current command's, never the one before.
TEST_F(KeptClient, EachOutcomeIsJudgedFromItsOwnCommand) {
  DeviceProcess device("", DeviceProcess::kWithControl);
  ASSERT_TRUE(device.started());
  const struct Step {
    const char* fault;
    HttpOutcome outcome;
  } steps[] = {
      {"none", {Delivery::Accepted, EndReason::HeadComplete}},
      {"refuse", {Delivery::NotDelivered, EndReason::ConnectFailed}},
      {"none", {Delivery::Accepted, EndReason::HeadComplete}},
      {"unanswered", {Delivery::NotDelivered, EndReason::ConnectTimedOut}},
      {"none", {Delivery::Accepted, EndReason::HeadComplete}},
      {"hang", {Delivery::Ambiguous, EndReason::TimedOutAfterSending}},
      {"none", {Delivery::Accepted, EndReason::HeadComplete}},
  };
  // A thread of its own: its client is made by the first step and kept for the others.
  std::thread sender([&] {
    for (const Step& step : steps) {
      SCOPED_TRACE(step.fault);
      ASSERT_TRUE(device.setFault(step.fault));
      const DeliveryResult r =
          postSignedReport(device.address(), "POST", "/delete", {{"count", std::int64_t{1}}});
      EXPECT_EQ((HttpOutcome{r.delivery, r.reason}), step.outcome)
          << platform::describe(r.delivery) << " / " << platform::describe(r.reason) << ": "
          << r.message();
    }
  });
  sender.join();
}

}  // namespace
}  // namespace tavelo
