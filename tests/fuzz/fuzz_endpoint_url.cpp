// The device address on arbitrary input: never crashes; every refusal is one of the fixed
// texts; and every URL built from an accepted address is read by curl's own URL parser as
// exactly the checked host and port, with the command's path and nothing else. IP literals
// must be equal by value (curl may rewrite their text), names equal without regard to letter
// case and never readable by the system's resolver as a number. An address's key parses back to
// the same host, port and key.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "devicelink/endpoint.h"
#include "devicelink/ip_literal.h"

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string part(CURLU* u, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(u, which, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

void require(bool ok) {
  if (!ok) std::abort();
}

template <class Bytes>
bool sameBytes(const Bytes& ours, const void* theirs) {
  return std::memcmp(ours.data(), theirs, ours.size()) == 0;
}

// A name must stay a name for the resolver, with or without one trailing dot.
bool resolverReadsNumber(std::string host) {
  in_addr v4{};
  if (inet_aton(host.c_str(), &v4) != 0) return true;
  if (!host.empty() && host.back() == '.') host.pop_back();
  return inet_aton(host.c_str(), &v4) != 0;
}

void checkHost(const tavelo::DeviceEndpoint& endpoint, const std::string& curlHost) {
  using Kind = tavelo::DeviceEndpoint::Kind;
  switch (endpoint.kind) {
    case Kind::IPv4: {
      in_addr typed{}, read{};
      require(inet_pton(AF_INET, endpoint.host.c_str(), &typed) == 1);
      require(inet_pton(AF_INET, curlHost.c_str(), &read) == 1);
      require(std::memcmp(&typed, &read, sizeof typed) == 0);
      require(sameBytes(*tavelo::parseDottedQuad(endpoint.host), &typed));
      break;
    }
    case Kind::IPv6: {
      require(curlHost.size() > 2 && curlHost.front() == '[' && curlHost.back() == ']');
      in6_addr typed{}, read{};
      require(inet_pton(AF_INET6, endpoint.host.c_str(), &typed) == 1);
      require(inet_pton(AF_INET6, curlHost.substr(1, curlHost.size() - 2).c_str(), &read) == 1);
      require(std::memcmp(&typed, &read, sizeof typed) == 0);
      require(sameBytes(*tavelo::parseIPv6(endpoint.host), &typed));
      break;
    }
    case Kind::Name:
      require(strcasecmp(curlHost.c_str(), endpoint.host.c_str()) == 0);
      require(!resolverReadsNumber(curlHost));
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view address(reinterpret_cast<const char*>(data), size);
  const auto endpoint = tavelo::parseDeviceAddress(address);
  if (!endpoint.ok()) {
    const std::string& message = endpoint.error().message();
    const auto& refusals = tavelo::kAddressRefusals;
    require(message == tavelo::kEmptyAddressMessage ||
            std::find(refusals.begin(), refusals.end(), message) != refusals.end());
    return 0;
  }
  // The host is the address's own text, never made up.
  require(!endpoint->host.empty() && address.find(endpoint->host) != std::string_view::npos);

  const std::string url = tavelo::endpointURL(*endpoint, "/input");
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  // An accepted address gives a URL that curl takes as it stands.
  require(curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK);
  require(part(parsed.get(), CURLUPART_SCHEME) == "http");
  require(part(parsed.get(), CURLUPART_USER).empty());
  require(part(parsed.get(), CURLUPART_PASSWORD).empty());
  require(part(parsed.get(), CURLUPART_OPTIONS).empty());
  require(part(parsed.get(), CURLUPART_ZONEID).empty());
  require(part(parsed.get(), CURLUPART_PATH) == "/input");
  require(part(parsed.get(), CURLUPART_QUERY).empty());
  require(part(parsed.get(), CURLUPART_FRAGMENT).empty());
  const std::string port = part(parsed.get(), CURLUPART_PORT);
  require(!port.empty() && std::strtoul(port.c_str(), nullptr, 10) == endpoint->port);
  checkHost(*endpoint, part(parsed.get(), CURLUPART_HOST));

  // The key names the same host and port and is its own key, so no two spellings of one
  // address, and no two addresses, share a record by accident.
  const std::string key = endpoint->key();
  const auto again = tavelo::parseDeviceAddress(key);
  require(again.ok() && again->key() == key);
  require(again->port == endpoint->port && again->kind == endpoint->kind);
  if (endpoint->kind == tavelo::DeviceEndpoint::Kind::IPv6) {
    require(tavelo::parseIPv6(again->host) == tavelo::parseIPv6(endpoint->host));
  } else {
    require(strcasecmp(again->host.c_str(), endpoint->host.c_str()) == 0);
  }
  return 0;
}
