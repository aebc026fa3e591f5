// How a command ended, as the HTTP layer reports it, against real loopback servers: the
// mirroring moves its record on by this, so each way a phone can go away must be judged
// right. Scripted servers give exact byte-level behaviour; tavelo-device's fault modes give
// the same situations with a real phone service behind them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "devicelink/post_signed.h"
#include "support/device_process.h"
#include "support/loopback.h"
#include "support/scripted_server.h"
#include "support/temp_profile.h"

namespace tavelo {
namespace {

using platform::HttpOutcome;
using testing::DeviceProcess;
using testing::ScriptedServer;
using testing::TempProfile;

const Payload kInput = {{"delete", std::int64_t{0}}, {"insert", std::string("好")}};

std::string show(const DeliveryResult& r) {
  return std::string(platform::describe(r.delivery)) + " / " + platform::describe(r.reason) +
         " / " + r.error.message();
}

int closedPort() {
  ScriptedServer gone(ScriptedServer::neverAnswer());
  return gone.port();
}

class DeliveryOutcome : public ::testing::Test {
 protected:
  void SetUp() override { profile_.installNewKey(); }
  TempProfile profile_;
};

TEST_F(DeliveryOutcome, ScriptedServersGiveEachOutcomeAndReason) {
  struct Case {
    const char* what;
    ScriptedServer::Responder responder;
    HttpOutcome outcome;
  } cases[] = {
      {"2xx reply",
       ScriptedServer::reply("HTTP/1.1 204 No Content\r\n\r\n"),
       {Delivery::Accepted, EndReason::HeadComplete}},
      // The call ends with the head: a body that never comes cannot hold it.
      {"2xx head, then silence",
       ScriptedServer::headThenSilence("HTTP/1.1 200 OK\r\n\r\n"),
       {Delivery::Accepted, EndReason::HeadComplete}},
      {"2xx head, endless body",
       ScriptedServer::endlessBody("HTTP/1.1 200 OK\r\n\r\n"),
       {Delivery::Accepted, EndReason::HeadComplete}},
      {"non-2xx reply",
       ScriptedServer::reply("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy"),
       {Delivery::NotDelivered, EndReason::ErrorStatus}},
      {"non-2xx head, endless body",
       ScriptedServer::endlessBody("HTTP/1.1 500 Internal Server Error\r\n\r\n"),
       {Delivery::NotDelivered, EndReason::ErrorStatus}},
      // The server read the whole request, so it may have acted on it.
      {"closed after reading",
       ScriptedServer::closeWithoutReply(),
       {Delivery::Ambiguous, EndReason::ClosedAfterSending}},
      {"interim status only, then closed",
       ScriptedServer::reply("HTTP/1.1 100 Continue\r\n\r\n"),
       {Delivery::Ambiguous, EndReason::ClosedAfterSending}},
      // Replies the client cannot read came after the whole request: it may have been applied.
      {"garbage instead of a reply",
       ScriptedServer::reply("garbage\r\n\r\n"),
       {Delivery::Ambiguous, EndReason::ClosedAfterSending}},
      {"an unknown HTTP version",
       ScriptedServer::reply("HTTP/1.2 200 OK\r\nContent-Length: 0\r\n\r\n"),
       {Delivery::Ambiguous, EndReason::ClosedAfterSending}},
      {"a four-digit status",
       ScriptedServer::reply("HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n"),
       {Delivery::Ambiguous, EndReason::ClosedAfterSending}},
      {"a head cut off",
       ScriptedServer::reply("HTTP/1.1 200 OK\r\nX-Half: y\r\n"),
       {Delivery::Ambiguous, EndReason::ClosedAfterSending}},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.responder);
    const DeliveryResult r = postSignedReport(server.address(), "POST", "/input", kInput);
    EXPECT_EQ((HttpOutcome{r.delivery, r.reason}), c.outcome) << c.what << ": " << show(r);
    EXPECT_EQ(r.error.failed(), c.outcome.delivery != Delivery::Accepted) << c.what;
    EXPECT_EQ(r.error.message().find("No error"), std::string::npos) << r.error.message();
  }
}

TEST_F(DeliveryOutcome, NothingSentIsNotDelivered) {
  struct Case {
    const char* what;
    std::string address;
    EndReason reason;
  } cases[] = {
      {"connection refused", "127.0.0.1:" + std::to_string(closedPort()), EndReason::ConnectFailed},
      {"empty address", "", EndReason::NotSent},
      {"address of only a prefix", "http://", EndReason::NotSent},
      {"port that is not a number", "127.0.0.1:abc", EndReason::NotSent},
  };
  for (const auto& c : cases) {
    const DeliveryResult r = postSignedReport(c.address, "POST", "/input", kInput);
    EXPECT_EQ(r.delivery, Delivery::NotDelivered) << c.what << ": " << show(r);
    EXPECT_EQ(r.reason, c.reason) << c.what << ": " << show(r);
    EXPECT_TRUE(r.error.failed()) << c.what;
  }
  TempProfile noKey;  // key errors come before anything is sent
  const DeliveryResult r = postSignedReport("127.0.0.1:9", "POST", "/input", kInput);
  EXPECT_EQ((HttpOutcome{r.delivery, r.reason}),
            (HttpOutcome{Delivery::NotDelivered, EndReason::NotSent}))
      << show(r);
}

// A server that stops reading after the head and closes: the body cannot all have gone out,
// so the request cannot have been acted on.
TEST_F(DeliveryOutcome, ABodyCutShortIsNotDelivered) {
  const int listenFd = testing::listenLoopback(4);
  ASSERT_GE(listenFd, 0);
  std::thread server([listenFd] {
    const int fd = ::accept(listenFd, nullptr, nullptr);
    char buf[1024];
    (void)::recv(fd, buf, sizeof buf, 0);
    ::close(fd);  // unread data makes this a reset
  });
  // Far more than the loopback socket buffers hold, so the sender is still sending.
  const platform::HttpExchange ex = platform::httpExchange(
      {.method = "POST",
       .url = "http://127.0.0.1:" + std::to_string(testing::boundPort(listenFd)) + "/input",
       .contentType = "application/json",
       .body = std::string(64 << 20, 'x'),
       .timeoutMs = 5000,
       .maxErrorBody = 1024});
  server.join();
  ::close(listenFd);
  EXPECT_FALSE(ex.reply.ok());
  EXPECT_EQ(ex.outcome, (HttpOutcome{Delivery::NotDelivered, EndReason::PartialUpload}))
      << platform::describe(ex.outcome.reason) << ": " << ex.reply.error().message();
}

// Each fault mode of the simulated phone, and what became of the command on its side.
TEST_F(DeliveryOutcome, TheDevicesFaultModesGiveTheirOutcomes) {
  DeviceProcess device("", DeviceProcess::kWithControl);
  ASSERT_TRUE(device.started());
  struct Case {
    std::string fault;
    HttpOutcome outcome;
    bool applied;
    std::string error;  // empty: only checked to be non-empty when the outcome is a failure
  } cases[] = {
      {"none", {Delivery::Accepted, EndReason::HeadComplete}, true, ""},
      {"refuse", {Delivery::NotDelivered, EndReason::ConnectFailed}, false, ""},
      // A phone off the network: the connection attempt goes unanswered for the client's 5 s.
      {"unanswered", {Delivery::NotDelivered, EndReason::ConnectTimedOut}, false, ""},
      {"status 503",
       {Delivery::NotDelivered, EndReason::ErrorStatus},
       false,
       "手机拒绝了这条命令。\nPOST /input failed: 503 Service Unavailable simulated fault"},
      {"status 409",
       {Delivery::NotDelivered, EndReason::ErrorStatus},
       false,
       "电脑和手机的时间相差超过 5 分钟，手机拒绝了命令。请校准电脑的时间。\n"
       "POST /input failed: 409 Conflict simulated fault"},
      {"close-after-apply", {Delivery::Ambiguous, EndReason::ClosedAfterSending}, true, ""},
      // Costs the client's 5 s limit.
      {"hang", {Delivery::Ambiguous, EndReason::TimedOutAfterSending}, true, ""},
      {"none", {Delivery::Accepted, EndReason::HeadComplete}, true, ""},  // the text was kept
  };
  // A 2xx that applies nothing would be a lying phone: the simulator has no such mode.
  for (const char* lying : {"status 200", "status 299"}) {
    const auto refused = device.postFault(lying);
    ASSERT_TRUE(refused.ok()) << refused.error().message();
    EXPECT_EQ(refused->status, 400) << lying;
  }
  const auto allowed = device.postFault("status 300");
  ASSERT_TRUE(allowed.ok()) << allowed.error().message();
  EXPECT_EQ(allowed->status, 200);
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_TRUE(device.setFault(c.fault));
    const DeliveryResult r = postSignedReport(device.address(), "POST", "/input", kInput);
    EXPECT_EQ((HttpOutcome{r.delivery, r.reason}), c.outcome) << show(r);
    if (c.outcome.delivery == Delivery::Accepted) {
      EXPECT_FALSE(r.error.failed()) << r.error.message();
    } else if (!c.error.empty()) {
      EXPECT_EQ(r.error.message(), c.error);
    } else {
      EXPECT_TRUE(r.error.failed());
    }
    if (c.applied) expected += "好";
    EXPECT_EQ(device.text(), expected);
  }
}

// A phone that drops the connection before reading may still have had every byte handed to
// it: libcurl sees the whole body sent and then no reply, which is ambiguous, unless the
// close came early enough to cut the body short. Either way nothing was applied.
TEST_F(DeliveryOutcome, ACloseBeforeReadingIsJudgedByWhatWasSent) {
  DeviceProcess device("", DeviceProcess::kWithControl);
  ASSERT_TRUE(device.started());
  ASSERT_TRUE(device.setFault("close-before-read"));
  for (int i = 0; i < 5; ++i) {
    const DeliveryResult r = postSignedReport(device.address(), "POST", "/input", kInput);
    EXPECT_TRUE(r.error.failed());
    if (r.delivery == Delivery::Ambiguous) {
      EXPECT_EQ(r.reason, EndReason::ClosedAfterSending) << show(r);
    } else {
      EXPECT_EQ(r.delivery, Delivery::NotDelivered) << show(r);
      EXPECT_EQ(r.reason, EndReason::PartialUpload) << show(r);
    }
  }
  EXPECT_TRUE(device.logEntries().empty());
}

}  // namespace
}  // namespace tavelo
