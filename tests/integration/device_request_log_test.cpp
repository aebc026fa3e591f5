// What tavelo-device's request log keeps of each request. Anyone who reaches the port can send
// requests, so a refused one must cost a short line, however long the text has grown; the
// text itself is written only when a command changed it.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json/json_writer.h"
#include "devicelink/signing.h"
#include "devicelink/signing_key.h"
#include "support/device_process.h"
#include "support/signed_request.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

// A long text for a failure message: its size and how it starts.
std::string brief(const std::string& text) {
  return std::to_string(text.size()) + " bytes: " + text.substr(0, 40);
}

struct Refused {
  const char* name;
  std::string method, path, body;
  long status;
};

TEST(DeviceRequestLog, RefusedRequestsLogTheirSizesButNeverTheText) {
  TempProfile profile;
  DeviceProcess device(profile.writePublicKeyFile(profile.installNewKey()));
  ASSERT_TRUE(device.started());
  auto key = desktopPrivateKey();
  ASSERT_TRUE(key.ok()) << key.error().message();
  auto signedInsert = [&](const std::string& text) {
    auto body = signedBody(*key, "POST", "/insert", {{"text", text}});
    EXPECT_TRUE(body.ok()) << body.error().message();
    return body.ok() ? writeJsonObject(*body) : std::string();
  };
  auto status = [&](const std::string& method, const std::string& path, const std::string& body) {
    auto reply = postJson(device.url(path), body, method);
    EXPECT_TRUE(reply.ok()) << reply.error().message();
    return reply.ok() ? reply->status : 0;
  };

  // 64 KiB of text, in pieces below the body limit.
  const std::string piece(16 * 1024, 'x');
  for (int i = 0; i < 4; ++i) ASSERT_EQ(status("POST", "/insert", signedInsert(piece)), 200);
  const std::size_t textBytes = 64 * 1024;
  const std::string text(textBytes, 'x');
  ASSERT_TRUE(device.text() == text) << brief(device.text());
  ASSERT_TRUE(device.logEntries().back().contains("text"));
  // An accepted command that changes nothing leaves the text out too; it is played again below.
  const std::string nothing = signedInsert("");
  ASSERT_EQ(status("POST", "/insert", nothing), 200);
  EXPECT_EQ(device.logEntries().back()["verdict"], "accepted");
  EXPECT_FALSE(device.logEntries().back().contains("text"));

  std::string forged = signedInsert("y");
  forged.replace(forged.find("\"text\":\"y\""), 10, "\"text\":\"z\"");
  const std::vector<Refused> kinds = {
      {"unknown path", "GET", "/x", "", 404},
      {"malformed JSON", "POST", "/insert", "{\"text\":", 400},
      {"bad signature", "POST", "/insert", forged, 401},
      {"repeated nonce", "POST", "/insert", nothing, 409},
  };
  constexpr int kEach = 25;
  const auto logBefore = std::filesystem::file_size(device.logFile());
  std::size_t logged = device.logEntries().size();
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    for (int i = 0; i < kEach; ++i) {
      ASSERT_EQ(status(kind.method, kind.path, kind.body), kind.status);
    }
    logged += kEach;
    const auto entries = device.logEntries();
    ASSERT_EQ(entries.size(), logged);
    const nlohmann::json& entry = entries.back();
    EXPECT_EQ(entry["method"], kind.method);
    EXPECT_EQ(entry["path"], kind.path);
    EXPECT_EQ(entry["status"], kind.status);
    EXPECT_NE(entry["verdict"], "accepted");
    EXPECT_EQ(entry["bodyBytes"], kind.body.size());
    EXPECT_EQ(entry["textBytes"], textBytes);
    EXPECT_FALSE(entry.contains("text")) << entry.dump().substr(0, 300);
  }
  // The text on every line would be 100 × 64 KiB; the lines themselves take a few KiB.
  const auto growth = std::filesystem::file_size(device.logFile()) - logBefore;
  EXPECT_LT(growth, 64u * 1024) << "100 refused requests grew the log by " << growth << " bytes";
  EXPECT_TRUE(device.text() == text)
      << "the text seen last is still the text, not " << brief(device.text());

  // A command that changes the text still writes it whole.
  ASSERT_EQ(status("POST", "/insert", signedInsert("!")), 200);
  const nlohmann::json changed = device.logEntries().back();
  EXPECT_EQ(changed["verdict"], "accepted");
  EXPECT_TRUE(changed.value("text", "") == text + "!") << brief(changed.value("text", ""));
  EXPECT_EQ(changed["textBytes"], textBytes + 1);
}

}  // namespace
}  // namespace tavelo::testing
