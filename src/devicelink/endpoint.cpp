#include "devicelink/endpoint.h"

#include <algorithm>
#include <optional>

#include "core/text/utf8.h"

namespace tavelo {
namespace {

struct HostPort {
  std::string_view host;
  std::string_view port;
};

// The strict host:port rule: "[host]:port" or "host:port" with no other colon or bracket.
std::optional<HostPort> splitHostPort(std::string_view text) {
  const auto lastColon = text.rfind(':');
  if (lastColon == std::string_view::npos) return std::nullopt;
  std::string_view host;
  std::size_t hostStart = 0, afterHost = 0;
  if (text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 != lastColon) return std::nullopt;
    host = text.substr(1, close - 1);
    hostStart = 1;
    afterHost = close + 1;
  } else {
    host = text.substr(0, lastColon);
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (text.find('[', hostStart) != std::string_view::npos) return std::nullopt;
  if (text.find(']', afterHost) != std::string_view::npos) return std::nullopt;
  return HostPort{host, text.substr(lastColon + 1)};
}

bool holdsAnyOf(std::string_view part, std::string_view chars) {
  if (part.find_first_of(chars) != std::string_view::npos) return true;
  for (std::size_t i = 0; i < part.size();) {
    const DecodedChar c = decodeUtf8At(part, i);
    // A control character (NUL above all, which ends the URL the HTTP client reads) is
    // refused like white space.
    if (isWhiteSpace(c.cp) || c.cp < 0x20 || c.cp == 0x7F) return true;
    i += c.len;
  }
  return false;
}

// The address without prefixes and trailing slashes, split as the URL will be built from it;
// nullopt for an address with nothing left.
std::optional<HostPort> addressParts(std::string_view address) {
  std::string_view text = trimWhiteSpace(address);
  if (text.starts_with("http://")) text.remove_prefix(7);
  if (text.starts_with("https://")) text.remove_prefix(8);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;

  HostPort hp;
  if (auto strict = splitHostPort(text)) {
    hp = *strict;
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    const auto colon = text.find(':');
    hp = {text.substr(0, colon), text.substr(colon + 1)};
  } else {
    hp = {text, kDefaultDevicePort};
    // A bracketed IPv6 address without a port ("[fe80::1]") keeps its brackets only once.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']' &&
        text.find_first_of("[]", 1) == text.size() - 1) {
      hp.host = text.substr(1, text.size() - 2);
    }
  }
  return hp;
}

// "@" in either part would turn host:port into a user name. A port part that starts with "//"
// is what a second or upper-case scheme prefix leaves ("https://http://10.0.0.2"): it has
// always named the host before it, so it stays; any other slash there would move the path.
Error checkParts(const HostPort& hp) {
  const bool legacyPrefix = hp.port.starts_with("//");
  const std::string_view portRefused = legacyPrefix ? "@?#" : "@/?#";
  if (holdsAnyOf(hp.host, "@/?#") || holdsAnyOf(hp.port, portRefused)) {
    return fail(std::string(kUnsafeAddressMessage));
  }
  return {};
}

}  // namespace

Error checkAddressParts(std::string_view address) {
  const auto hp = addressParts(address);
  return hp ? checkParts(*hp) : Error{};
}

Result<std::string> endpointURL(std::string_view address, std::string_view path) {
  auto parts = addressParts(address);
  if (!parts) return fail(std::string(kEmptyAddressMessage));
  HostPort hp = *parts;
  if (hp.host.empty()) return fail(std::string(kEmptyAddressMessage));
  if (auto err = checkParts(hp)) return err;
  if (hp.port.empty()) hp.port = kDefaultDevicePort;

  std::string url = "http://";
  if (hp.host.find(':') != std::string_view::npos) {
    url += "[";
    url += hp.host;
    url += "]";
  } else {
    url += hp.host;
  }
  url += ":";
  url += hp.port;
  url += path;
  return url;
}

}  // namespace tavelo
