// Addresses that would carry the signed body to another host than the one typed.
#include <gtest/gtest.h>

#include <algorithm>

#include "devicelink/endpoint.h"
#include "devicelink/post_signed.h"
#include "support/scripted_server.h"
#include "support/temp_profile.h"

namespace tavelo {
namespace {

using testing::ScriptedServer;
using testing::TempProfile;

TEST(AddressSafety, AnAddressThatNamesAnotherHostIsRefusedBeforeSigning) {
  ScriptedServer server(ScriptedServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  const std::string port = std::to_string(server.port());
  const std::string refused[] = {
      "192.168.1.10@127.0.0.1:" + port,
      "user:pass@127.0.0.1:" + port,
      "127.0.0.1:" + port + "@192.168.1.10",
      "127.0.0.1/x:" + port,
      "127.0.0.1?x:" + port,
      "127.0.0.1#x:" + port,
      "127.0.0.1:" + port + "?x",
      "127.0.0.1:" + port + "#x",
      "127.0.0.1:" + port + "/x",
      "127.0.0.1 x:" + port,
      "127.0.0.1\u3000x:" + port,
      "127.0.0.1:" + port + std::string("\0x", 2),  // a NUL would end the URL curl reads
      "127.0.0.1\x1b:" + port,
      "http://a@127.0.0.1:" + port,
      "[::1@x]:" + port,
      "Http://127.0.0.1:" + port + "@x",
      "https://http://127.0.0.1:" + port,
      "127.0.0.1://127.0.0.1:" + port,
      "127.000.000.001:" + port,
      "%31%32%37.0.0.1:" + port,
      "2130706433:" + port,
      "127.1:" + port,
      "127.0.0.1.:" + port,
      "127.0.0.1." + port,
      "[::ffff:127.0.0.1%lo]:" + port,
  };
  auto isRefusal = [](const std::string& message) {
    return std::find(kAddressRefusals.begin(), kAddressRefusals.end(), message) !=
           kAddressRefusals.end();
  };
  TempProfile profile;  // no key: the address is judged before the key is even read
  for (const auto& address : refused) {
    EXPECT_TRUE(isRefusal(
        postSigned(address, "POST", "/insert", {{"text", std::string("秘密")}}).message()))
        << address;
  }
  profile.installNewKey();
  for (const auto& address : refused) {
    EXPECT_TRUE(isRefusal(
        postSigned(address, "POST", "/insert", {{"text", std::string("秘密")}}).message()))
        << address;
  }
  EXPECT_TRUE(server.requests().empty());
  // The address as a user normally types it still works, also with an upper-case prefix.
  EXPECT_FALSE(postSigned(server.address(), "POST", "/insert", {{"text", std::string("x")}}));
  EXPECT_FALSE(
      postSigned("HTTP://" + server.address(), "POST", "/insert", {{"text", std::string("y")}}));
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace tavelo
