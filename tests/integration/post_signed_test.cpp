/*
 * Checks postSigned and postSignedReport from the caller's side: each test scripts how a server
 * answers, sends one command or more, and compares the returned Error with the requests the server
 * recorded. Replies are judged by status, and error texts are compared below their first line by
 * way of technicalLine. The fixture installs a signing key before every test, while the address
 * test runs without it to show which check comes first. Other tests cover a silent server, a
 * closed port, proxy variables and two calls at once.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "devicelink/endpoint.h"
#include "devicelink/post_signed.h"
#include "support/scripted_server.h"
#include "support/temp_profile.h"

namespace tavelo {
namespace {

using testing::ScriptedServer;
using testing::TempProfile;
using Clock = std::chrono::steady_clock;

// The text mixes non-ASCII characters with < > &, so one payload exercises both UTF-8 and the
// escaping of the JSON body.
const Payload kInsert = {{"text", std::string("你好 <&>")}};

// A failure's text below its Chinese first line: the client's error or the phone's reply.
std::string technicalLine(const Error& err) {
  const auto& text = err.message();
  const auto lineEnd = text.find('\n');
  // A message without a line feed comes back with a marker in front, so an exact comparison fails
  // visibly instead of passing by chance. "A\nPOST x" gives "POST x".
  return lineEnd == std::string::npos ? std::string("(no first line) " + text)
                                      : text.substr(lineEnd + 1);
}

class PostSignedTest : public ::testing::Test {
 protected:
  void SetUp() override { profile_.installNewKey(); }
  TempProfile profile_;
};

TEST_F(PostSignedTest, SendsOneSignedJsonBodyWithExactlyOneOwnHeader) {
  ScriptedServer server(ScriptedServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_FALSE(postSigned(server.address(), "POST", "/insert", kInsert).failed());

  const auto requests = server.requests();
  // Must stop the test here on a mismatch, because requests[0] is read next.
  ASSERT_EQ(requests.size(), 1u);
  const auto& req = requests[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/insert");
  EXPECT_EQ(req.headerCount("content-type"), 1);
  EXPECT_EQ(req.header("content-type"), "application/json;charset=UTF-8");
  // The length counts bytes, not characters: each Chinese character sent as UTF-8 counts as three.
  EXPECT_EQ(req.header("content-length"), std::to_string(req.body.size()));
  EXPECT_EQ(req.headerCount("transfer-encoding"), 0);
  EXPECT_EQ(req.headerCount("accept"), 0);
  EXPECT_EQ(req.headerCount("expect"), 0);

  // Compact, members in byte order, <>& escaped.
  EXPECT_EQ(req.body.find_first_of("\n<>&"), std::string::npos) << req.body;
  // A space after a member's colon would show as quote, colon, space. The payload text holds no
  // such sequence, so a hit can only be formatting.
  EXPECT_EQ(req.body.find("\": "), std::string::npos) << req.body;
  // ordered_json keeps the members as they were received. Plain nlohmann::json sorts them by key,
  // and the order check below would then pass for any body.
  const auto json = nlohmann::ordered_json::parse(req.body);
  std::vector<std::string> names;
  for (const auto& [name, value] : json.items()) names.push_back(name);
  // Byte order puts "text" before "ts", since 'e' is smaller than 's'.
  EXPECT_EQ(names, (std::vector<std::string>{"keyId", "nonce", "sig", "text", "ts"}));
  EXPECT_EQ(json["text"], "你好 <&>");
  EXPECT_TRUE(json["ts"].is_string());
}

TEST_F(PostSignedTest, JudgesTheReplyByItsStatus) {
  // One space and 1500 x make the 1501 bytes announced in the case that uses it. Of the first 1024
  // bytes the space is trimmed away, which leaves the 1023 x expected there.
  const std::string big = " " + std::string(1500, 'x');
  struct Case {
    std::string reply;
    std::string error;  // empty: success
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", ""},
      {"HTTP/1.1 204 No Content\r\n\r\n", ""},
      {"HTTP/1.1 299 Fine\r\nContent-Length: 0\r\n\r\n", ""},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nno route\n",
       "POST /insert failed: 404 Not Found no route"},
      {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 9\r\n\r\n  boom \r\n",
       "POST /insert failed: 500 Internal Server Error boom"},
      {"HTTP/1.1 300 Multiple Choices\r\nContent-Length: 0\r\n\r\n",
       "POST /insert failed: 300 Multiple Choices "},
      {"HTTP/1.1 418 Phone Says No\r\nContent-Length: 3\r\n\r\n\xe4\xbd\xa0",
       "POST /insert failed: 418 Phone Says No \xe4\xbd\xa0"},
      {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:9/x\r\nContent-Length: 5\r\n\r\nmoved",
       "POST /insert failed: 302 Found moved"},
      {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 1501\r\n\r\n" + big,
       "POST /insert failed: 500 Internal Server Error " + std::string(1023, 'x')},
      {"HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n\r\nbusy",
       "POST /insert failed: 503 Service Unavailable busy"},  // body ends with the connection
      // The phone's words can't start a line, reorder the message or drive a terminal.
      {"HTTP/1.1 401 Nope\x1b[2J\r\nContent-Length: 27\r\n\r\n"
       "bad\r\nPOST ok\xe2\x80\xae"
       "1 \x1b]0;t\x07\nend",
       "POST /insert failed: 401 Nope\xef\xbf\xbd[2J bad\u21b5POST ok\xef\xbf\xbd"
       "1 \xef\xbf\xbd]0;t\xef\xbf\xbd\u21b5end"},
  };
  for (const auto& c : cases) {
    // A new server for each case, so the request count at the end of the loop belongs to this case
    // alone.
    ScriptedServer server(ScriptedServer::reply(c.reply));
    const Error err = postSigned(server.address(), "POST", "/insert", kInsert);
    EXPECT_EQ(err.failed(), !c.error.empty());
    if (err.failed()) {
      EXPECT_EQ(technicalLine(err), c.error) << c.reply.substr(0, 40);
    }
    EXPECT_EQ(server.requests().size(), 1u);  // no redirect followed, nothing retried
  }
}

TEST_F(PostSignedTest, AnInterimStatusIsNoSuccess) {
  // 199 is the last value below the 2xx range; the table above covers the other edge with 299 and
  // 300.
  ScriptedServer server(ScriptedServer::reply("HTTP/1.1 199 Odd\r\nContent-Length: 0\r\n\r\n"));
  EXPECT_TRUE(postSigned(server.address(), "POST", "/insert", kInsert).failed());
}

TEST_F(PostSignedTest, EndlessBodiesDoNotHoldTheCall) {
  // A 2xx ends with its head, an error reply once its first 1024 bytes are in. Judged by
  // order, not by how long the call took: the server streams for 3 s, then closes, and the
  // client must hang up before that (a client that read on would get its answer only then,
  // still within its 5 s limit).
  constexpr auto kSpan = std::chrono::seconds(3);
  struct Case {
    std::string head, error;
    EndReason reason;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", "", EndReason::HeadComplete},
      {"HTTP/1.1 500 Internal Server Error\r\n\r\n",
       "POST /delete failed: 500 Internal Server Error " + std::string(1024, 'x'),
       EndReason::ErrorStatus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    // Tells how the stream ended. It is read below after the call has returned, when the server
    // may not yet have noticed that the client hung up.
    const auto end = std::make_shared<testing::StreamEnd>();
    ScriptedServer server(ScriptedServer::bodyFor(c.head, kSpan, end));
    const DeliveryResult r =
        postSignedReport(server.address(), "POST", "/delete", {{"count", std::int64_t{1}}});
    EXPECT_EQ(r.error.failed(), !c.error.empty());
    if (r.error.failed()) {
      // All 1024 x appear here because the streamed body has no leading space to trim, unlike the
      // 1501-byte reply of the status test.
      EXPECT_EQ(technicalLine(r.error), c.error);
    }
    EXPECT_EQ(r.reason, c.reason) << platform::describe(r.reason);
    // Either comes within the span; the bound only keeps a broken server from hanging the test.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!end->decided() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(end->clientLeft.load())
        << "the client read the body until the server stopped sending";
  }
}

TEST_F(PostSignedTest, ADeviceThatNeverAnswersFailsAfterFiveSeconds) {
  ScriptedServer server(ScriptedServer::neverAnswer());
  const auto start = Clock::now();
  const DeliveryResult r = postSignedReport(server.address(), "POST", "/insert", kInsert);
  ASSERT_TRUE(r.error.failed());
  EXPECT_NE(r.error.message().find("timed out"), std::string::npos) << r.error.message();
  // 100 ms below the 5 s limit leaves room for timer rounding. There is no upper bound, so a slow
  // machine does not fail the test.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(4900));
  // The whole command went out: the device may have applied it.
  EXPECT_EQ(r.delivery, Delivery::Ambiguous);
  EXPECT_EQ(r.reason, EndReason::TimedOutAfterSending) << platform::describe(r.reason);
}

TEST_F(PostSignedTest, TransportFailuresGiveTheClientError) {
  // A port nobody listens on: bind a server, note its port, close it.
  int closedPort;
  {
    ScriptedServer gone(ScriptedServer::neverAnswer());
    // Read while the server still exists; its end at the closing brace is what frees the port.
    closedPort = gone.port();
  }
  const Error refused =
      postSigned("127.0.0.1:" + std::to_string(closedPort), "POST", "/insert", kInsert);
  ASSERT_TRUE(refused.failed());
  const std::string address = "127.0.0.1:" + std::to_string(closedPort);
  EXPECT_TRUE(refused.message().starts_with("连接不到手机（" + address + "）。"))
      << refused.message();
  // "failed: " belongs to the line built from a phone's reply, as in "POST /insert failed: 404 Not
  // Found no route". No reply came here, so it must be absent.
  EXPECT_EQ(technicalLine(refused).find("failed: "), std::string::npos) << refused.message();
}

// Uses TEST and not the fixture, whose SetUp would install a key.
TEST(PostSignedAddress, TheAddressIsJudgedBeforeTheKeyIsRead) {
  TempProfile profile;  // no key installed: every address error comes first
  struct Case {
    const char* address;
    std::string_view message;
  } cases[] = {
      {"", kEmptyAddressMessage},       {"http://", kEmptyAddressMessage},
      {":8080", kEmptyAddressMessage},  {"127.0.0.1:abc", kAddressPortMessage},
      {"A://B", kAddressSchemeMessage},
  };
  for (const auto& c : cases) {
    // Compares the whole message: if the key were looked up first, the missing-key text would
    // appear here instead.
    EXPECT_EQ(postSigned(c.address, "POST", "/insert", kInsert).message(), c.message) << c.address;
  }
  // A valid address then meets the missing key.
  const Error noKey = postSigned("127.0.0.1", "POST", "/insert", kInsert);
  EXPECT_NE(noKey.message().find("tavelo-key generate"), std::string::npos) << noKey.message();
}

TEST_F(PostSignedTest, ProxySettingsOfTheEnvironmentAreNotUsed) {
  ScriptedServer server(ScriptedServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  // The variables apply to the whole process, so the result is kept and they are removed before it
  // is checked; later tests then run without them.
  const Error err = postSigned(server.address(), "POST", "/insert", kInsert);
  ::unsetenv("http_proxy");
  ::unsetenv("ALL_PROXY");
  EXPECT_FALSE(err.failed()) << err.message();
  // A client that obeyed the variables would have gone to port 9, and this server would have
  // recorded nothing.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PostSignedTest, ConcurrentCommandsAreSeparateRequestsWithTheirOwnNonce) {
  ScriptedServer server(ScriptedServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  // std::launch::async forces a thread for each call. The default policy may defer a call until
  // get(), and the two would then run one after the other.
  auto a = std::async(std::launch::async,
                      [&] { return postSigned(server.address(), "POST", "/insert", kInsert); });
  auto b = std::async(std::launch::async,
                      [&] { return postSigned(server.address(), "POST", "/insert", kInsert); });
  // Both get() calls return before the requests are read, so neither command can still be on its
  // way.
  EXPECT_FALSE(a.get().failed());
  EXPECT_FALSE(b.get().failed());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto ja = nlohmann::json::parse(requests[0].body),
             jb = nlohmann::json::parse(requests[1].body);
  // The requests may arrive in either order; only their difference is checked, so it does not
  // matter which call sent which.
  EXPECT_NE(ja["nonce"], jb["nonce"]);
  EXPECT_NE(ja["sig"], jb["sig"]);
}

}  // namespace
}  // namespace tavelo
