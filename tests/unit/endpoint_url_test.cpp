#include <gtest/gtest.h>

#include "devicelink/endpoint.h"

namespace tavelo {
namespace {

TEST(EndpointURL, BuildsTheDeviceURLFromTheAddressAsTyped) {
  struct Case {
    std::string address, url;  // url empty: the empty-address error
  } cases[] = {
      {"192.168.1.5", "http://192.168.1.5:5050/insert"},
      {"  192.168.1.5 \t", "http://192.168.1.5:5050/insert"},
      {"\u3000192.168.1.5\u3000", "http://192.168.1.5:5050/insert"},
      {"192.168.1.5:8080", "http://192.168.1.5:8080/insert"},
      {"192.168.1.5:", "http://192.168.1.5:5050/insert"},
      {"http://192.168.1.5:5050/", "http://192.168.1.5:5050/insert"},
      {"https://192.168.1.5", "http://192.168.1.5:5050/insert"},
      {"http://https://10.0.0.2", "http://10.0.0.2:5050/insert"},
      {"https://http://10.0.0.2", "http://http://10.0.0.2/insert"},  // prefixes only in that order
      {"192.168.1.5//", "http://192.168.1.5:5050/insert"},
      {"fe80::1", "http://[fe80::1]:5050/insert"},
      {"::1", "http://[::1]:5050/insert"},
      {"[fe80::1]:8080", "http://[fe80::1]:8080/insert"},
      {"[fe80::1]:", "http://[fe80::1]:5050/insert"},
      {"[fe80::1]", "http://[fe80::1]:5050/insert"},               // brackets without a port
      {"[abc:80", "http://[abc:80/insert"},                        // one colon: split at it
      {"HTTP://192.168.1.5", "http://HTTP://192.168.1.5/insert"},  // upper case is no prefix
      {"phone.local:abc", "http://phone.local:abc/insert"},        // the port is not checked here
      {":8080", ""},
      {"http://", ""},
      {"/", ""},
      {"", ""},
      {" \u3000 ", ""},
  };
  for (const auto& c : cases) {
    const auto got = endpointURL(c.address, "/insert");
    if (c.url.empty()) {
      ASSERT_FALSE(got.ok()) << c.address;
      EXPECT_EQ(got.error().message(), "IP地址不能为空");
    } else {
      ASSERT_TRUE(got.ok()) << c.address << ": " << got.error().message();
      EXPECT_EQ(*got, c.url) << c.address;
    }
  }
}

}  // namespace
}  // namespace tavelo
