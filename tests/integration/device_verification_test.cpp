// tavelo-device checks every request like the phone: a real device process on loopback,
// bodies signed by the desktop's own code, then tampered with.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json_writer.h"
#include "core/text/base64.h"
#include "devicelink/signing.h"
#include "devicelink/signing_key.h"
#include "support/device_process.h"
#include "support/signed_request.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

// Each test signs a Payload with the desktop key, writes it as JSON, posts it to a freshly started
// device process and then judges the outcome from the HTTP status, the text the device holds and
// its request log. Most of the work is in one table of requests, each built from a fresh signed
// body and sent to the same device, which must refuse it and keep its text. toJson lets a test
// compare a body with the logged fields, or plant a value such as a fraction before sending. The
// race test sets up its own device so that it can pass a delay option.
nlohmann::json toJson(const Payload& body) {
  return nlohmann::json::parse(writeJsonObject(body));
}

class DeviceVerification : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests may dereference key_
  // without checking it again.
  void SetUp() override {
    ASSERT_TRUE(device_.started());
    ASSERT_TRUE(key_.ok()) << key_.error().message();
  }

  // A function that returns a value cannot use ASSERT, so a signing failure is recorded and an
  // empty Payload goes back; the test then runs on and fails at its later checks too.
  Payload sign(std::string_view path, const Payload& payload) {
    auto body = signedBody(*key_, "POST", path, payload);
    EXPECT_TRUE(body.ok()) << body.error().message();
    return body.ok() ? *body : Payload{};
  }

  // Sends the body and returns the status; 0 when no reply came.
  long send(std::string_view path, const std::string& body, const std::string& method = "POST") {
    auto reply = postJson(device_.url(path), body, method);
    EXPECT_TRUE(reply.ok()) << reply.error().message();
    // No test expects status 0, so a lost reply also fails the caller's own comparison.
    return reply.ok() ? reply->status : 0;
  }

  // Members are initialised in the order declared, and that order matters: q_ needs the profile,
  // and the device is started with the file written from q_. Destruction runs in reverse, so the
  // profile outlives the device.
  TempProfile profile_;
  crypto::PublicPoint q_ = profile_.installNewKey();
  DeviceProcess device_{profile_.writePublicKeyFile(q_)};
  Result<SigningKey> key_ = desktopPrivateKey();
};

TEST_F(DeviceVerification, AcceptsABodySignedByTheDesktopAndAppliesIt) {
  // Non-ASCII characters, HTML-special ones and U+2028 are where two JSON writers may escape
  // differently; the body must still verify and arrive unchanged.
  const Payload body = sign("/insert", {{"text", "好的 <ok> & \u2028"}});
  auto reply = postJson(device_.url("/insert"), writeJsonObject(body));
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(reply->status, 200) << reply->body;
  EXPECT_EQ(reply->body, "");

  EXPECT_EQ(device_.text(), "好的 <ok> & \u2028");
  const auto entries = device_.logEntries();
  // Must be fatal, since entries[0] is read next.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["path"], "/insert");
  EXPECT_EQ(entries[0]["status"], 200);
  EXPECT_EQ(entries[0]["verdict"], "accepted");
  EXPECT_EQ(entries[0]["fields"], toJson(body)) << "the log keeps the fields as received";
  // The console line escapes <, >, & and U+2028 but leaves the Chinese characters as they are. The
  // newlines at both ends make the match cover a whole line.
  EXPECT_NE(device_.output().find("\n[/insert] \"好的 \\u003cok\\u003e \\u0026 \\u2028\"\n"),
            std::string::npos)
      << device_.output();
}

struct Tampered {
  const char* name;
  std::string path;  // where it is sent
  std::string method;
  // Takes its own copy, so a row may edit it freely, or ignore it and sign something else.
  std::function<std::string(Payload signedInsert)> body;  // from a fresh signed /insert
  long status;
};

TEST_F(DeviceVerification, RejectsEveryAlteredOrMalformedRequestAndKeepsTheText) {
  // This text is the baseline that each refused request below must leave untouched.
  ASSERT_EQ(send("/insert", writeJsonObject(sign("/insert", {{"text", "base"}}))), 200);
  auto otherKey = crypto::P256PrivateKey::generate();
  ASSERT_TRUE(otherKey.ok());
  const std::string now = std::to_string(unixNow());
  auto json = [](const Payload& b) { return writeJsonObject(b); };
  // Works on a copy that is already signed: the field is replaced or added while sig stays that of
  // the original body.
  auto with = [](Payload b, const std::string& name, FieldValue v) {
    b[name] = std::move(v);
    return b;
  };

  const std::vector<Tampered> cases = {
      {"text changed", "/insert", "POST", [&](Payload b) { return json(with(b, "text", "evil")); },
       401},
      {"sent to another path", "/key/return", "POST", [&](Payload b) { return json(b); }, 401},
      {"ts moved by one second", "/insert", "POST",
       [&](Payload b) {
         // With ts "1700000000" the body says "1700000001": still well inside the clock window, so
         // the refusal has to come from the signature, hence 401 and not 409.
         return json(with(b, "ts", std::to_string(std::stoll(std::get<std::string>(b["ts"])) + 1)));
       },
       401},
      {"keyId changed", "/insert", "POST",
       [&](Payload b) { return json(with(b, "keyId", "desktop-v2")); }, 401},
      {"nonce changed", "/insert", "POST",
       [&](Payload b) { return json(with(b, "nonce", std::string(32, '0'))); }, 401},
      {"field added", "/insert", "POST", [&](Payload b) { return json(with(b, "extra", "1")); },
       401},
      {"signed by another key", "/insert", "POST",
       [&](Payload) {
         return json(*signedBody(*otherKey, "POST", "/insert", {{"text", "x"}}));
       },
       401},
      {"signature of another body", "/insert", "POST",
       [&](Payload b) {
         // The signature is genuine but covers text "y", while the body it is put on says "x".
         return json(with(b, "sig", sign("/insert", {{"text", "y"}})["sig"]));
       },
       401},
      {"signature not base64", "/insert", "POST",
       [&](Payload b) { return json(with(b, "sig", "not*base64")); }, 401},
      {"signature missing", "/insert", "POST",
       [&](Payload b) {
         // A missing field counts as a malformed body, 400, whereas a sig that is present but
         // unusable is a failed signature, 401.
         b.erase("sig");
         return json(b);
       },
       400},
      {"text is a number", "/insert", "POST",
       [&](Payload b) { return json(with(b, "text", std::int64_t{5})); }, 400},
      {"nested value", "/insert", "POST",
       [&](Payload b) {
         auto j = toJson(b);
         j["text"] = {{"a", 1}};
         return j.dump();
       },
       400},
      {"not an object", "/insert", "POST", [&](Payload) { return std::string("[1]"); }, 400},
      {"malformed JSON", "/insert", "POST", [&](Payload) { return std::string("{\"text\":"); },
       400},
      {"empty body", "/insert", "POST", [&](Payload) { return std::string(); }, 400},
      {"count is a string", "/delete", "POST",
       [&](Payload) {
         return json(with(sign("/delete", {{"count", std::int64_t{1}}}), "count", "1"));
       },
       400},
      {"count is fractional", "/delete", "POST",
       [&](Payload) {
         auto j = toJson(sign("/delete", {{"count", std::int64_t{1}}}));
         j["count"] = 1.5;
         return j.dump();
       },
       400},
      {"count zero, properly signed", "/delete", "POST",
       [&](Payload) {
         // The signature holds here, so only the check on the value can refuse it. The same goes
         // for the other properly signed rows that expect 400.
         return json(sign("/delete", {{"count", std::int64_t{0}}}));
       },
       400},
      {"negative delete, properly signed", "/input", "POST",
       [&](Payload) {
         return json(sign("/input", {{"delete", std::int64_t{-1}}, {"insert", "x"}}));
       },
       400},
      {"input without insert, properly signed", "/input", "POST",
       [&](Payload) {
         return json(sign("/input", {{"delete", std::int64_t{1}}}));
       },
       400},
      {"ts not digits, properly signed", "/insert", "POST",
       [&](Payload) {
         // A lenient number parser such as std::stoll would take the leading plus sign; the device
         // must insist on digits alone.
         return json(
             signedBodyAt(*key_, "/insert", {{"text", "x"}}, "+" + now, std::string(32, 'a')));
       },
       400},
      // The nonce cache counts nonces, not bytes: a long one is never kept.
      {"nonce of 129 characters, properly signed", "/insert", "POST",
       [&](Payload) {
         return json(signedBodyAt(*key_, "/insert", {{"text", "x"}}, now, std::string(129, 'n')));
       },
       400},
      {"stale ts, properly signed", "/insert", "POST",
       [&](Payload) {
         // A repeated nonce also gives 409, so this row and the next use nonces sent nowhere else
         // in this test, leaving the clock as the only cause.
         return json(signedBodyAt(*key_, "/insert", {{"text", "x"}},
                                  std::to_string(unixNow() - 400), std::string(32, 'b')));
       },
       409},
      {"ts in the future, properly signed", "/insert", "POST",
       [&](Payload) {
         return json(signedBodyAt(*key_, "/insert", {{"text", "x"}},
                                  std::to_string(unixNow() + 400), std::string(32, 'c')));
       },
       409},
      {"unknown path, properly signed", "/paste", "POST",
       [&](Payload) {
         // Signed for the very path it is sent to, so the answer is 404 and not a signature
         // failure.
         return json(sign("/paste", {{"text", "x"}}));
       },
       404},
      {"wrong method", "/insert", "GET", [&](Payload b) { return json(b); }, 405},
      {"wrong method, put", "/delete", "PUT", [&](Payload b) { return json(b); }, 405},
  };

  std::size_t logged = device_.logEntries().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Signed inside the loop, so the body's timestamp does not age while earlier rows run.
    const std::string body = c.body(sign("/insert", {{"text", "x"}}));
    auto reply = postJson(device_.url(c.path), body, c.method);
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_EQ(reply->status, c.status) << reply->body;
    EXPECT_FALSE(reply->body.empty()) << "a rejection carries a short reason";
    const auto entries = device_.logEntries();
    // Refused requests are logged too, exactly one entry each. The check is fatal because
    // entries.back() needs an entry.
    ASSERT_EQ(entries.size(), ++logged);
    EXPECT_EQ(entries.back()["status"], c.status);
    EXPECT_EQ(entries.back()["verdict"], reply->body);
    EXPECT_EQ(entries.back()["path"], c.path);
    EXPECT_EQ(device_.text(), "base");
  }
  // The inner search gives the position of the bracket that opens the "base" line, past the
  // newline before it, so a hit for the outer search could only be a later command's line.
  EXPECT_EQ(device_.output().find("\n[/", device_.output().find("[/insert] \"base\"")),
            std::string::npos)
      << "only the first command was applied: " << device_.output();
}

TEST_F(DeviceVerification, ARecentTimeStampWithinFiveMinutesIsAccepted) {
  // Together with the rows 400 seconds off in the table above, these offsets bracket the
  // 300-second limit on both sides without depending on the exact second.
  for (std::int64_t offset : {-200, 200}) {
    SCOPED_TRACE(offset);
    const Payload body = signedBodyAt(*key_, "/insert", {{"text", "t"}},
                                      std::to_string(unixNow() + offset), *randomNonce());
    EXPECT_EQ(send("/insert", writeJsonObject(body)), 200);
  }
  EXPECT_EQ(device_.text(), "tt");
}

TEST_F(DeviceVerification, ABodyIsAppliedOnlyOnceAndForgeriesDoNotBurnItsNonce) {
  const Payload body = sign("/insert", {{"text", "once"}});
  // The forgery carries the same nonce as the real body and goes first. If the device stored
  // nonces before checking signatures, the real body would get 409 instead of 200.
  Payload forged = body;
  forged["text"] = "twice";
  EXPECT_EQ(send("/insert", writeJsonObject(forged)), 401);
  EXPECT_EQ(send("/insert", writeJsonObject(body)), 200) << "a forgery blocked the real body";
  EXPECT_EQ(send("/insert", writeJsonObject(body)), 409);
  EXPECT_EQ(device_.text(), "once");
  // The verdict tells this 409 from the one for a stale timestamp.
  EXPECT_EQ(device_.logEntries().back()["verdict"], "repeated nonce");
}

TEST(DeviceConcurrency, RacingRequestsAreEachAppliedOnce) {
  TempProfile profile;
  DeviceProcess device(profile.writePublicKeyFile(profile.installNewKey()),
                       {"--random-delay-ms", "30"});
  ASSERT_TRUE(device.started());
  auto key = desktopPrivateKey();
  ASSERT_TRUE(key.ok());
  const std::string letters = "abcdefghijklmnopqrst";
  std::vector<std::thread> senders;
  // Each thread writes only its own slot and the vector is never resized, so no lock is needed. A
  // sender that fails leaves its 0, which the comparison with 200 catches.
  std::vector<long> statuses(letters.size(), 0);
  for (std::size_t i = 0; i < letters.size(); ++i) {
    // i is captured by value because the loop goes on changing it while the threads run.
    senders.emplace_back([&, i] {
      auto body = signedBody(*key, "POST", "/insert", {{"text", std::string(1, letters[i])}});
      if (!body.ok()) return;
      auto reply = postJson(device.url("/insert"), writeJsonObject(*body));
      if (reply.ok()) statuses[i] = reply->status;
    });
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(statuses, std::vector<long>(letters.size(), 200));
  ASSERT_TRUE(device.waitForLogEntries(letters.size()));
  std::string text = device.text();
  // The order of arrival is left open, so the text is sorted first. A lost command then shows as a
  // missing letter, and one applied twice as a double, such as "aabc".
  std::sort(text.begin(), text.end());
  EXPECT_EQ(text, letters);
}

}  // namespace
}  // namespace tavelo::testing
