// The device address as typed, checked once into the host and port the command goes to.
// The rule: the HTTP client connects to the host and port a person reads in the address, or
// the address is refused before anything is signed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo {

inline constexpr std::uint16_t kDefaultDevicePort = 5050;

inline constexpr std::string_view kEmptyAddressMessage = "IP地址不能为空";
// Every refusal of an address that is not empty, each saying what to write instead.
inline constexpr std::string_view kAddressSchemeMessage =
    "IP地址无效：地址前只能带 http:// 或 https://，例如 192.168.1.10:5050";
inline constexpr std::string_view kAddressPortMessage =
    "IP地址无效：端口必须是 1 到 65535 的数字，例如 192.168.1.10:5050";
inline constexpr std::string_view kAddressNumericMessage =
    "IP地址无效：数字地址必须是四段 0 到 255 的十进制数，不带前导零，末尾不带点，例如 "
    "192.168.1.10";
inline constexpr std::string_view kAddressNameMessage =
    "IP地址无效：主机名只能包含英文字母、数字、- 和 .，例如 192.168.1.10 或 phone.local";
inline constexpr std::string_view kAddressIPv6Message =
    "IP地址无效：IPv6 地址必须是完整的标准写法，不带 %，例如 fe80::1 或 [fe80::1]:5050";
// "fe80::1:5050" is a valid address, but its writer most likely meant port 5050.
inline constexpr std::string_view kAddressIPv6PortMessage =
    "IP地址无效：IPv6 地址带端口时请写成 [fe80::1]:5050。";
inline constexpr std::array<std::string_view, 6> kAddressRefusals = {
    kAddressSchemeMessage, kAddressPortMessage, kAddressNumericMessage,
    kAddressNameMessage,   kAddressIPv6Message, kAddressIPv6PortMessage};

// Where a command goes. Only parseDeviceAddress makes one.
struct DeviceEndpoint {
  enum class Kind { IPv4, IPv6, Name };
  std::string host;  // as typed; an IPv6 address without its brackets
  std::uint16_t port = kDefaultDevicePort;
  Kind kind = Kind::Name;
  // The host in one spelling per address: a name in lower case, IPv6 as formatIPv6 writes it.
  std::string canonicalHost;

  // One text per phone however its address was written, for whatever is kept per phone: no
  // scheme, the canonical host (IPv6 in brackets) and always the port: "127.0.0.1:5050",
  // "[fe80::1]:5050", "phone.local:8080". Names are not looked up, so "localhost:5050" and
  // "127.0.0.1:5050" are two phones. A key parses back to itself.
  std::string key() const;
};

// The address as typed: white space around it, at most one "http://" and then at most one
// "https://" in any letter case, trailing "/", a port after the last colon, an IPv6 address
// with or without brackets. Empty host: emptyAddressFailure() (kEmptyAddressMessage, kind
// AddressEmpty); anything the HTTP client could read as another host, port or path, or a bare
// IPv6 address whose last group reads as a port: one of kAddressRefusals, kind AddressRefused.
Result<DeviceEndpoint> parseDeviceAddress(std::string_view address);

// The key of the phone an address names (DeviceEndpoint::key). An address that does not parse
// is its own key, trimmed: no key of a parsed address is the same text, and every command to it
// fails before a request, as the parse does.
std::string deviceKey(std::string_view address, const Result<DeviceEndpoint>& parsed);
std::string deviceKey(std::string_view address);

// "http://" + host:port + path; the scheme is always plain HTTP.
std::string endpointURL(const DeviceEndpoint& endpoint, std::string_view path);
// Both steps at once.
Result<std::string> endpointURL(std::string_view address, std::string_view path);

}  // namespace tavelo
