// What a device answers reaches the user's terminal through tavelo-send's error line.
#include <gtest/gtest.h>

#include "support/run_tool.h"
#include "support/scripted_server.h"
#include "support/temp_profile.h"

namespace tavelo {
namespace {

using testing::runTool;
using testing::ScriptedServer;
using testing::TempProfile;

TEST(SendToolTerminal, ADeviceReplyCannotSendEscapeSequencesToTheTerminal) {
  TempProfile profile;
  profile.installNewKey();
  ScriptedServer server(
      ScriptedServer::reply("HTTP/1.1 418 \x1b[2J\x1b]0;owned\x07 No\r\nContent-Length: 17\r\n\r\n"
                            "\x1b[31mred\rover\x9b"
                            "1m!"));
  const auto r = runTool({"tavelo-send", "--ip", server.address(), "insert", "x"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.find_first_of("\x1b\x07\r\x9b"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("POST /insert failed: 418"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("red"), std::string::npos) << r.err;  // the text itself still shows
}

}  // namespace
}  // namespace tavelo
