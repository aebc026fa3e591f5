#include <gtest/gtest.h>

#include "devicelink/endpoint.h"
#include "devicelink/ip_literal.h"

namespace tavelo {
namespace {

struct AddressCase {
  std::string address;
  std::string url;                // empty: refused with `refusal`
  std::string_view refusal = {};  // the exact text of the refusal
};

void expectCases(const std::vector<AddressCase>& cases) {
  for (const auto& c : cases) {
    const auto got = endpointURL(c.address, "/insert");
    if (c.url.empty()) {
      ASSERT_FALSE(got.ok()) << c.address << " gave " << *got;
      EXPECT_EQ(got.error().message(), c.refusal) << c.address;
    } else {
      ASSERT_TRUE(got.ok()) << c.address << ": " << got.error().message();
      EXPECT_EQ(*got, c.url) << c.address;
    }
  }
}

TEST(EndpointURL, BuildsTheDeviceURLFromTheAddressAsTyped) {
  expectCases({
      {"192.168.1.5", "http://192.168.1.5:5050/insert"},
      {"  192.168.1.5 \t", "http://192.168.1.5:5050/insert"},
      {"\u3000192.168.1.5\u3000", "http://192.168.1.5:5050/insert"},
      {"192.168.1.5:8080", "http://192.168.1.5:8080/insert"},
      {"192.168.1.5:", "http://192.168.1.5:5050/insert"},
      {"192.168.1.5:09", "http://192.168.1.5:9/insert"},  // the port is a number
      {"192.168.1.5:65535", "http://192.168.1.5:65535/insert"},
      {"0.0.0.0:1", "http://0.0.0.0:1/insert"},
      {"http://192.168.1.5:5050/", "http://192.168.1.5:5050/insert"},
      {"https://192.168.1.5", "http://192.168.1.5:5050/insert"},
      {"Http://192.168.1.5", "http://192.168.1.5:5050/insert"},  // any letter case
      {"HTTPS://192.168.1.5", "http://192.168.1.5:5050/insert"},
      {"http://https://10.0.0.2", "http://10.0.0.2:5050/insert"},
      {"192.168.1.5//", "http://192.168.1.5:5050/insert"},
      {"phone.local", "http://phone.local:5050/insert"},
      {"my-phone:8080", "http://my-phone:8080/insert"},
      {"Phone.Local.", "http://Phone.Local.:5050/insert"},
      {"fe80::1", "http://[fe80::1]:5050/insert"},
      {"::1", "http://[::1]:5050/insert"},
      {"[fe80::1]:8080", "http://[fe80::1]:8080/insert"},
      {"[fe80::1]:", "http://[fe80::1]:5050/insert"},
      {"[fe80::1]", "http://[fe80::1]:5050/insert"},
      {"[0:0:0:0:0:0:0:1]", "http://[0:0:0:0:0:0:0:1]:5050/insert"},
      {"::ffff:192.168.1.5", "http://[::ffff:192.168.1.5]:5050/insert"},
      // A last group that reads as a port is taken as written inside brackets, and without
      // them when it cannot be a port or there is no "::" to make it ambiguous.
      {"[fe80::1:5050]", "http://[fe80::1:5050]:5050/insert"},
      {"[::1:5050]:8080", "http://[::1:5050]:8080/insert"},
      {"fe80::1:505", "http://[fe80::1:505]:5050/insert"},
      {"fe80::1:50a0", "http://[fe80::1:50a0]:5050/insert"},
      {"1:2:3:4:5:6:7:5050", "http://[1:2:3:4:5:6:7:5050]:5050/insert"},
      {":8080", "", kEmptyAddressMessage},
      {"http://", "", kEmptyAddressMessage},  // empty after its prefix
      {"HTTP:///", "", kEmptyAddressMessage},
      {"/", "", kEmptyAddressMessage},
      {"", "", kEmptyAddressMessage},
      {" \u3000 ", "", kEmptyAddressMessage},
  });
}

// What people really type that today's HTTP clients and resolvers would read as another host,
// port or path: each is refused, with a text that says what to write instead.
TEST(EndpointURL, RefusesEveryAddressThatCouldReachAnotherHostPortOrPath) {
  expectCases({
      {"https://http://10.0.0.2", "", kAddressSchemeMessage},  // prefixes only in that order
      {"https://http://127.0.0.8", "", kAddressSchemeMessage},
      {"127.0.0.1://127.0.0.8", "", kAddressSchemeMessage},
      {"A://B", "", kAddressSchemeMessage},
      {"ftp://192.168.1.5", "", kAddressSchemeMessage},
      {"http://http://10.0.0.2", "", kAddressSchemeMessage},
      {"127.0.0.010:5050", "", kAddressNumericMessage},  // octal to the resolver
      {"127.000.000.010:5050", "", kAddressNumericMessage},
      {"2130706433:5050", "", kAddressNumericMessage},
      {"0x7f.0.0.1:5050", "", kAddressNumericMessage},
      {"127.1:5050", "", kAddressNumericMessage},
      {"192.168.1.10.", "", kAddressNumericMessage},      // a name to look up
      {"192.168.1.10.5050", "", kAddressNumericMessage},  // a dot typed for the colon
      {"192.168.1.256", "", kAddressNumericMessage},
      {"%31%32%37.0.0.8:5050", "", kAddressNameMessage},  // decoded by the URL parser
      {"phone.local%2f", "", kAddressNameMessage},
      {"phone_1.local", "", kAddressNameMessage},
      {"手机.local", "", kAddressNameMessage},  // each system rewrites such names its own way
      {"phone..local", "", kAddressNameMessage},
      {".phone", "", kAddressNameMessage},
      {"fe80::1%wlan0", "", kAddressIPv6Message},  // zone ids are refused with every "%"
      {"[fe80::1%25wlan0]:5050", "", kAddressIPv6Message},
      {"[abc:80", "", kAddressIPv6Message},
      {"[abc]:80", "", kAddressIPv6Message},
      {"[192.168.1.5]:80", "", kAddressIPv6Message},
      {"1:2:3:4:5:6:7:8:9", "", kAddressIPv6Message},
      {"fe80::1:123456", "", kAddressIPv6Message},
      // A port written after a bare IPv6 address would become its last group.
      {"fe80::1:5050", "", kAddressIPv6PortMessage},
      {"::1:5050", "", kAddressIPv6PortMessage},
      {"fe80::5050", "", kAddressIPv6PortMessage},
      {"http://fe80::1:65535/", "", kAddressIPv6PortMessage},
      {"fe80::1%eth0:5050", "", kAddressIPv6PortMessage},
      {"phone.local:abc", "", kAddressPortMessage},
      {"192.168.1.5:0", "", kAddressPortMessage},
      {"192.168.1.5:65536", "", kAddressPortMessage},
      {"192.168.1.5:99999999999999999999", "", kAddressPortMessage},
      {"192.168.1.5:+80", "", kAddressPortMessage},
      {"192.168.1.5:５０５０", "", kAddressPortMessage},  // full-width digits
      {"192.168.1.5:5050/x", "", kAddressPortMessage},
  });
}

TEST(EndpointURL, TheCheckedEndpointKeepsTheHostAndPortAsTyped) {
  const auto endpoint = parseDeviceAddress(" HTTP://[FE80::1]:0080/ ");
  ASSERT_TRUE(endpoint.ok()) << endpoint.error().message();
  EXPECT_EQ(endpoint->host, "FE80::1");
  EXPECT_EQ(endpoint->port, 80);
  EXPECT_EQ(endpoint->kind, DeviceEndpoint::Kind::IPv6);
}

// Whatever is kept per phone is keyed by this: one key for every spelling of an address, two
// for two addresses, even when a resolver might take them to the same phone.
TEST(EndpointKey, IsOneTextPerPhoneHoweverItsAddressIsWritten) {
  const struct {
    std::string address;
    std::string key;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1:5050"},
      {"127.0.0.1:5050", "127.0.0.1:5050"},
      {"HTTP://127.0.0.1", "127.0.0.1:5050"},
      {" https://127.0.0.1:05050/ ", "127.0.0.1:5050"},
      {"127.0.0.1:", "127.0.0.1:5050"},
      {"127.0.0.1:8080", "127.0.0.1:8080"},
      {"localhost", "localhost:5050"},  // names are not looked up
      {"Phone.LOCAL:80", "phone.local:80"},
      {"phone.local.", "phone.local.:5050"},
      {"::1", "[::1]:5050"},
      {"[0:0:0:0:0:0:0:1]:5050", "[::1]:5050"},
      {"http://[0000::0001]", "[::1]:5050"},
      {"::", "[::]:5050"},
      {"FE80::00AB:1", "[fe80::ab:1]:5050"},
      {"[2001:db8:0:0:0:0:2:1]:8080", "[2001:db8::2:1]:8080"},
      {"2001:db8:0:1:1:1:1:1", "[2001:db8:0:1:1:1:1:1]:5050"},  // no "::" for one group
      {"1:2:3:4:5:6:7::", "[1:2:3:4:5:6:7:0]:5050"},
      {"2001:0:0:1:0:0:0:1", "[2001:0:0:1::1]:5050"},        // the longest run
      {"2001:db8:0:0:1:0:0:1", "[2001:db8::1:0:0:1]:5050"},  // the first of equals
      {"::FFFF:C0A8:105", "[::ffff:192.168.1.5]:5050"},
      {"::ffff:192.168.1.5", "[::ffff:192.168.1.5]:5050"},
      {"::1.2.3.4", "[::102:304]:5050"},
      {"[fe80::1:5050]", "[fe80::1:5050]:5050"},
  };
  for (const auto& c : cases) {
    const auto endpoint = parseDeviceAddress(c.address);
    ASSERT_TRUE(endpoint.ok()) << c.address << ": " << endpoint.error().message();
    EXPECT_EQ(endpoint->key(), c.key) << c.address;
    EXPECT_EQ(deviceKey(c.address), c.key) << c.address;
    const auto again = parseDeviceAddress(c.key);
    ASSERT_TRUE(again.ok()) << c.key << ": " << again.error().message();
    EXPECT_EQ(again->key(), c.key);
  }
  // An address that does not parse keeps its own text; every command to it fails anyway.
  EXPECT_EQ(deviceKey(" phone_1.local "), "phone_1.local");
  EXPECT_EQ(deviceKey("fe80::1:5050"), "fe80::1:5050");
}

TEST(IPLiteral, ReadsOnlyTheStrictTextForms) {
  struct Case {
    std::string text;
    bool v4, v6;
  } cases[] = {
      {"0.0.0.0", true, false},
      {"255.255.255.255", true, false},
      {"01.2.3.4", false, false},
      {"1.2.3", false, false},
      {"1.2.3.4.", false, false},
      {"1.2.3.-4", false, false},
      {"::", false, true},
      {"1::", false, true},
      {"1:2:3:4:5:6:7::", false, true},
      {"::2:3:4:5:6:7:8", false, true},
      {"1:2:3:4:5:6:7:8", false, true},
      {"::ffff:1.2.3.4", false, true},
      {"1:2:3:4:5:6:1.2.3.4", false, true},
      {"1:2:3:4:5:6:7:8::", false, false},  // "::" for no group at all
      {"1:2:3:4:5:6:7", false, false},
      {":1::2", false, false},
      {"1::2:", false, false},
      {"1::2::3", false, false},
      {"12345::", false, false},
      {"::1.2.3", false, false},
      {"::1.2.3.4:5", false, false},
      {"::01.2.3.4", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseDottedQuad(c.text).has_value(), c.v4) << c.text;
    EXPECT_EQ(parseIPv6(c.text).has_value(), c.v6) << c.text;
  }
  const IPv6Bytes loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(parseIPv6("::1"), loopback);
  EXPECT_EQ(parseIPv6("0:0:0:0:0:0:0:1"), loopback);
  const IPv6Bytes mixed = {0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xab, 0xcd, 0, 0x0e};
  EXPECT_EQ(parseIPv6("1234::ABCD:e"), mixed);
  const IPv6Bytes mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 1, 5};
  EXPECT_EQ(parseIPv6("::ffff:192.168.1.5"), mapped);
}

}  // namespace
}  // namespace tavelo
