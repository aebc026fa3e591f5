#include "devicelink/endpoint.h"

#include <algorithm>
#include <optional>

#include "core/text/utf8.h"
#include "devicelink/failure_text.h"
#include "devicelink/ip_literal.h"

namespace tavelo {
namespace {

Error refused(std::string_view message) {
  return fail(std::string(message), ErrorKind::AddressRefused);
}

struct HostPort {
  std::string_view host;
  std::string_view port;  // empty: the default port
  bool bracketed = false;
};

// The strict host:port rule: "[host]:port" or "host:port" with no other colon or bracket.
std::optional<HostPort> splitStrict(std::string_view text) {
  const auto lastColon = text.rfind(':');
  if (lastColon == std::string_view::npos) return std::nullopt;
  HostPort hp;
  std::size_t hostStart = 0, afterHost = 0;
  if (text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 != lastColon) return std::nullopt;
    hp.host = text.substr(1, close - 1);
    hp.bracketed = true;
    hostStart = 1;
    afterHost = close + 1;
  } else {
    hp.host = text.substr(0, lastColon);
    if (hp.host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (text.find('[', hostStart) != std::string_view::npos) return std::nullopt;
  if (text.find(']', afterHost) != std::string_view::npos) return std::nullopt;
  hp.port = text.substr(lastColon + 1);
  return hp;
}

// The address's own split rule, then its fallbacks: one colon splits there; otherwise the
// whole text is the host (an IPv6 address without brackets), or "[IPv6]" without a port.
HostPort splitAddress(std::string_view text) {
  if (auto strict = splitStrict(text)) return *strict;
  if (std::count(text.begin(), text.end(), ':') == 1) {
    const auto colon = text.find(':');
    return {text.substr(0, colon), text.substr(colon + 1)};
  }
  if (text.size() > 2 && text.front() == '[' && text.back() == ']' &&
      text.find_first_of("[]", 1) == text.size() - 1) {
    return {text.substr(1, text.size() - 2), {}, true};
  }
  return {text, {}};
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

void removePrefixNoCase(std::string_view& text, std::string_view prefix) {
  if (startsWithNoCase(text, prefix)) text.remove_prefix(prefix.size());
}

// ASCII digits only, compared as a number: "09" is 9.
std::optional<std::uint16_t> parsePort(std::string_view port) {
  if (port.empty()) return kDefaultDevicePort;
  std::uint32_t value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A label that the system's resolver reads as a number: decimal (octal with a leading zero)
// or "0x" and hex digits.
bool numericLabel(std::string_view label) {
  if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
    return std::all_of(label.begin() + 2, label.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
  }
  return isDigits(label);
}

bool allLabelsNumeric(std::string_view host) {
  for (;;) {
    const auto dot = host.find('.');
    if (!numericLabel(host.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    host.remove_prefix(dot + 1);
  }
}

// A bare IPv6 address with a "::" whose last group is 4 or 5 decimal digits: "fe80::1:5050"
// parses, but a person reads its tail as the port.
bool portLikeTail(std::string_view host) {
  if (host.find("::") == std::string_view::npos) return false;
  const std::string_view last = host.substr(host.rfind(':') + 1);
  return (last.size() == 4 || last.size() == 5) && isDigits(last);
}

std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

struct CheckedHost {
  DeviceEndpoint::Kind kind;
  std::string canonical;
};

Result<CheckedHost> checkHost(std::string_view host, bool bracketed) {
  using Kind = DeviceEndpoint::Kind;
  if (bracketed || host.find_first_of(":[]") != std::string_view::npos) {
    if (!bracketed && portLikeTail(host)) return refused(kAddressIPv6PortMessage);
    // A zone id ("fe80::1%wlan0") is refused with every other "%": URL parsers decode it.
    const auto bytes = parseIPv6(host);
    if (!bytes) return refused(kAddressIPv6Message);
    return CheckedHost{Kind::IPv6, formatIPv6(*bytes)};
  }
  if (!std::all_of(host.begin(), host.end(),
                   [](char c) { return isAsciiAlnum(c) || c == '-' || c == '.'; })) {
    return refused(kAddressNameMessage);
  }
  std::string_view bare = host;
  const bool trailingDot = bare.ends_with('.');
  if (trailingDot) bare.remove_suffix(1);
  // Resolvers read "127.1", "0x7f.0.0.1", "0177.0.0.1" or "2130706433" as 127.0.0.1, and a
  // trailing dot turns a number into a name to look up: only the plain dotted quad is kept.
  if (allLabelsNumeric(bare)) {
    if (trailingDot || !parseDottedQuad(bare)) return refused(kAddressNumericMessage);
    return CheckedHost{Kind::IPv4, std::string(host)};
  }
  if (bare.empty() || bare.front() == '.' || bare.find("..") != std::string_view::npos) {
    return refused(kAddressNameMessage);
  }
  // Names are not looked up; only their letter case, which DNS ignores, is dropped.
  return CheckedHost{Kind::Name, lowerCase(host)};
}

}  // namespace

Result<DeviceEndpoint> parseDeviceAddress(std::string_view address) {
  std::string_view text = trimWhiteSpace(address);
  removePrefixNoCase(text, "http://");
  removePrefixNoCase(text, "https://");
  // Any other scheme, or a second prefix out of order, would make the host part a scheme.
  if (text.find("://") != std::string_view::npos) return refused(kAddressSchemeMessage);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.empty()) return emptyAddressFailure();

  const HostPort hp = splitAddress(text);
  if (hp.host.empty()) return emptyAddressFailure();
  auto host = checkHost(hp.host, hp.bracketed);
  if (!host.ok()) return host.error();
  const auto port = parsePort(hp.port);
  if (!port) return refused(kAddressPortMessage);
  return DeviceEndpoint{std::string(hp.host), *port, host->kind, std::move(host->canonical)};
}

std::string DeviceEndpoint::key() const {
  // Appended piece by piece: GCC 12 at -O3 warns (restrict) on a literal joined to a
  // temporary string.
  std::string key = kind == Kind::IPv6 ? "[" + canonicalHost + "]" : canonicalHost;
  key += ':';
  key += std::to_string(port);
  return key;
}

std::string deviceKey(std::string_view address, const Result<DeviceEndpoint>& parsed) {
  return parsed.ok() ? parsed->key() : std::string(trimWhiteSpace(address));
}

std::string deviceKey(std::string_view address) {
  return deviceKey(address, parseDeviceAddress(address));
}

std::string endpointURL(const DeviceEndpoint& endpoint, std::string_view path) {
  const bool ipv6 = endpoint.kind == DeviceEndpoint::Kind::IPv6;
  std::string url = "http://";
  if (ipv6) url += "[";
  url += endpoint.host;
  if (ipv6) url += "]";
  url += ":";
  url += std::to_string(endpoint.port);
  url += path;
  return url;
}

Result<std::string> endpointURL(std::string_view address, std::string_view path) {
  auto endpoint = parseDeviceAddress(address);
  if (!endpoint.ok()) return endpoint.error();
  return endpointURL(*endpoint, path);
}

}  // namespace tavelo
