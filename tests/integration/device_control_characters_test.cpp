// Control characters that a request carries, whether or not it proves a key, must not reach the
// device's request log or its printed text raw: DEL and the C1 controls (U+0080..U+009F) are
// taken as escape sequences by some terminals that show them.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_writer.h"
#include "devicelink/signing.h"
#include "devicelink/signing_key.h"
#include "support/device_process.h"
#include "support/signed_request.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

// The first DEL or C1 control in UTF-8 text, as an offset; npos when there is none.
std::size_t findDelOrC1(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x7F) return i;
    if (b == 0xC2 && i + 1 < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return i;
    }
  }
  return std::string_view::npos;
}

// The first control character a terminal would act on (anything below a space but a line end).
std::size_t findTerminalControl(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) < 0x20 && bytes[i] != '\n') return i;
  }
  return findDelOrC1(bytes);
}

class DeviceControlCharacters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.started());
    ASSERT_TRUE(key_.ok()) << key_.error().message();
  }

  void expectNothingRawWritten() {
    const std::string log = readWholeFile(device_.logFile());
    EXPECT_EQ(findDelOrC1(log), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << "the log escapes C0 controls: " << log;
    const std::string out = device_.output();
    EXPECT_EQ(findTerminalControl(out), std::string::npos) << out;
  }

  TempProfile profile_;
  DeviceProcess device_{profile_.writePublicKeyFile(profile_.installNewKey())};
  Result<SigningKey> key_ = desktopPrivateKey();
};

TEST_F(DeviceControlCharacters, AVerifiedTextIsLoggedAndPrintedWithoutThem) {
  const std::string text = "a\x7f b\u0085 c\u009b31m d\x1b[2J e\tf\ng";
  auto body = signedBody(*key_, "POST", "/insert", {{"text", text}});
  ASSERT_TRUE(body.ok()) << body.error().message();
  auto reply = postJson(device_.url("/insert"), writeJsonObject(*body));
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  ASSERT_EQ(reply->status, 200) << reply->body;

  // The log keeps C0 controls (its JSON escapes them) and replaces DEL and C1.
  const std::string logged = "a\uFFFD b\uFFFD c\uFFFD31m d\x1b[2J e\tf\ng";
  const auto entries = device_.logEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["text"], logged);
  EXPECT_EQ(entries[0]["fields"]["text"], logged);
  // The terminal gets no control at all; line end and tab stay visible as escapes.
  EXPECT_NE(
      device_.output().find("\n[/insert] \"a\uFFFD b\uFFFD c\uFFFD31m d\uFFFD[2J e\\tf\\ng\"\n"),
      std::string::npos)
      << device_.output();
  expectNothingRawWritten();
}

struct Unverified {
  const char* name;
  std::string path;
  std::function<std::string()> body;
  long status;
  std::string verdict;
  std::string loggedPath;
  std::function<void(const nlohmann::json& fields)> checkFields;
};

TEST_F(DeviceControlCharacters, UnverifiedRequestsCannotPutThemInTheLog) {
  auto signedInsert = [&](const std::string& text) {
    auto body = signedBody(*key_, "POST", "/insert", {{"text", text}});
    EXPECT_TRUE(body.ok());
    return body.ok() ? *body : Payload{};
  };
  const std::vector<Unverified> cases = {
      {"a member name in the reason", "/insert",
       [] { return std::string("{\"x\\u0085\\u007f\\u001b\":1.5}"); }, 400,
       "field \"x\uFFFD\uFFFD\uFFFD\" must be a string or an integer", "/insert",
       [](const nlohmann::json& fields) {
         EXPECT_EQ(fields, nlohmann::json::parse("{\"x\\ufffd\\ufffd\\u001b\":1.5}"));
       }},
      {"a forged text", "/insert",
       [&] {
         Payload forged = signedInsert("ok");
         forged["text"] = "\u009b31m\x7f\u0085";
         return writeJsonObject(forged);
       },
       401, "bad signature", "/insert",
       [](const nlohmann::json& fields) { EXPECT_EQ(fields["text"], "\uFFFD31m\uFFFD\uFFFD"); }},
      {"the path", "/insert%C2%9B%7F", [&] { return writeJsonObject(signedInsert("ok")); }, 404,
       "not found", "/insert\uFFFD\uFFFD", [](const nlohmann::json&) {}},
  };

  std::size_t logged = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = postJson(device_.url(c.path), c.body());
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_EQ(reply->status, c.status) << reply->body;
    EXPECT_EQ(reply->body, c.verdict);
    const auto entries = device_.logEntries();
    ASSERT_EQ(entries.size(), ++logged);
    EXPECT_EQ(entries.back()["verdict"], c.verdict);
    EXPECT_EQ(entries.back()["path"], c.loggedPath);
    c.checkFields(entries.back()["fields"]);
  }
  EXPECT_EQ(device_.text(), "");
  expectNothingRawWritten();
}

}  // namespace
}  // namespace tavelo::testing
