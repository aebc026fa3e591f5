// Texts longer than one request carries: realtime changes and deferred inserts travel in
// pieces that each stay under 32 KiB, cut between code points, and a failure part way says
// how much of the text reached the phone.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "commands/text_mirror.h"
#include "core/json/json_writer.h"
#include "core/text/utf8.h"
#include "devicelink/post_signed.h"
#include "support/device_process.h"
#include "support/scripted_server.h"
#include "support/temp_profile.h"

namespace tavelo {
namespace {

using testing::DeviceProcess;
using testing::RecordedRequest;
using testing::ScriptedServer;
using testing::TempProfile;

// 70 KB of text whose escaping costs differ: CJK (3 bytes each), quotes and "<" (escaped),
// emoji (4 bytes), so that cuts land in every kind of place.
std::string longText(std::size_t bytes) {
  const std::string pieces[] = {"你好", "\"<q>\"", "😀", "abc\n", "字"};
  std::string text;
  for (std::size_t i = 0; text.size() < bytes; ++i) text += pieces[i % 5];
  return text;
}

class LongTextTest : public ::testing::Test {
 protected:
  void SetUp() override { profile_.installNewKey(); }
  TempProfile profile_;
};

// The device refuses bodies over 64 KiB: each text arrives whole only if it went in pieces.
TEST_F(LongTextTest, LongRealtimeChangesAndInsertsArriveWhole) {
  DeviceProcess device("");
  ASSERT_TRUE(device.started());
  const std::string ip = device.address();
  const std::string text = longText(70 * 1024);

  ASSERT_FALSE(postRealtime(ip, text).failed());
  EXPECT_EQ(device.text(), text);
  // A change in the middle of a long text: everything after it travels again, in pieces.
  std::string edited = text;
  edited.insert(3, "X");
  ASSERT_FALSE(postRealtime(ip, edited).failed());
  EXPECT_EQ(device.text(), edited);
  EXPECT_EQ(realtimeTextFor(ip), edited);

  // The insert commits in the place of the mirrored text, which the phone still composes.
  ASSERT_FALSE(postInsert(ip, text).failed());
  EXPECT_EQ(device.text(), text);
  for (const auto& entry : device.logEntries()) {
    EXPECT_EQ(entry["status"], 200) << entry.dump().substr(0, 200);
  }
  EXPECT_GE(device.logEntries().size(), 9u);  // three texts of 70 KB, three pieces each at least
}

TEST_F(LongTextTest, EveryPieceStaysUnder32KiBAndAFailurePartWaySaysHowMuchArrived) {
  std::atomic<int> served{0};
  // Accepts two requests, then answers 503: the third piece of the insert fails.
  ScriptedServer server([&](const RecordedRequest&, int fd, const std::atomic<bool>&) {
    ScriptedServer::sendAll(fd, ++served <= 2 ? "HTTP/1.1 204 No Content\r\n\r\n"
                                              : "HTTP/1.1 503 Service Unavailable\r\n"
                                                "Content-Length: 4\r\n\r\nbusy");
  });
  const std::string text = longText(100 * 1024);
  const DeliveryResult result = postInsert(server.address(), text);
  ASSERT_TRUE(result.failed());
  EXPECT_TRUE(result.mayPass());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  std::size_t delivered = 0;
  std::string joined;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_LT(requests[i].body.size(), kMaxBodyBytes) << "request " << i;
    const auto body = nlohmann::json::parse(requests[i].body);
    const std::string piece = body["text"];
    EXPECT_TRUE(isValidUtf8(piece)) << "a piece was cut inside a code point";
    joined += piece;
    if (i < 2) delivered += countCodePoints(piece);
  }
  EXPECT_TRUE(text.starts_with(joined));
  const std::string tail = "\n这段文字共 " + std::to_string(countCodePoints(text)) +
                           " 个字符，前 " + std::to_string(delivered) + " 个已送达手机。";
  EXPECT_TRUE(result.message().ends_with(tail)) << result.message();
  EXPECT_TRUE(result.message().starts_with("手机拒绝了这条命令。\nPOST /insert failed: 503"))
      << result.message();
}

TEST_F(LongTextTest, ARealtimeChangeStoppedPartWayKeepsWhatArrivedAndTheNextCallSendsTheRest) {
  // Accepts the first three requests, then answers 503 until told the phone is back.
  std::atomic<int> served{0};
  std::atomic<bool> back{false};
  ScriptedServer server([&](const RecordedRequest&, int fd, const std::atomic<bool>&) {
    ScriptedServer::sendAll(fd, ++served <= 3 || back ? "HTTP/1.1 204 No Content\r\n\r\n"
                                                      : "HTTP/1.1 503 Busy\r\n"
                                                        "Content-Length: 0\r\n\r\n");
  });
  const std::string ip = server.address();
  ASSERT_FALSE(postRealtime(ip, "start ").failed());
  const std::string page = "start " + longText(100 * 1024);
  const DeliveryResult stopped = postRealtime(ip, page);
  ASSERT_TRUE(stopped.failed());
  EXPECT_TRUE(stopped.mayPass());
  // The phone holds "start " and two pieces: so does the record.
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  std::string arrived;
  for (std::size_t i = 0; i < 3; ++i) {
    arrived += nlohmann::json::parse(requests[i].body)["insert"].get<std::string>();
  }
  EXPECT_EQ(realtimeTextFor(ip), arrived);
  EXPECT_TRUE(page.starts_with(arrived));

  back = true;
  ASSERT_FALSE(postRealtime(ip, page).failed());
  EXPECT_EQ(realtimeTextFor(ip), page);
  // What the phone got, piece by piece, minus the refused one, is the page.
  requests = server.requests();
  std::string phone;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto body = nlohmann::json::parse(requests[i].body);
    EXPECT_EQ(body["delete"], 0) << "request " << i;
    EXPECT_LT(requests[i].body.size(), kMaxBodyBytes) << "request " << i;
    if (i != 3) phone += body["insert"].get<std::string>();
  }
  EXPECT_EQ(phone, page);
}

}  // namespace
}  // namespace tavelo
