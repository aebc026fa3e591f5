// endpointURL on arbitrary addresses: never crashes; the only errors are the empty-address and
// the unsafe-address ones; and every URL it builds that curl's own parser accepts names no user
// and carries exactly the command's path. The one exception is the form a second scheme prefix
// leaves ("https://http://10.0.0.2" gives host "http" and path "//10.0.0.2/input"), which the
// address rules have always produced.
#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "devicelink/endpoint.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view address(reinterpret_cast<const char*>(data), size);
  const auto url = tavelo::endpointURL(address, "/input");
  if (!url.ok()) {
    const auto& message = url.error().message();
    if (message != tavelo::kEmptyAddressMessage && message != tavelo::kUnsafeAddressMessage) {
      std::abort();
    }
    return 0;
  }
  const std::string_view u = *url;
  if (!u.starts_with("http://") || !u.ends_with("/input") || u.size() <= 7 + 6) std::abort();

  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  // A URL curl refuses is never sent: the request fails before connecting.
  if (curl_url_set(parsed.get(), CURLUPART_URL, url->c_str(), 0) != CURLUE_OK) return 0;
  if (part(parsed.get(), CURLUPART_SCHEME) != "http") std::abort();
  if (!part(parsed.get(), CURLUPART_USER).empty()) std::abort();
  if (!part(parsed.get(), CURLUPART_PASSWORD).empty()) std::abort();
  if (part(parsed.get(), CURLUPART_HOST).find('@') != std::string::npos) std::abort();
  const std::string path = part(parsed.get(), CURLUPART_PATH);
  // The doubled-prefix form is the only one whose URL holds a second "://"; curl may clean
  // dot segments out of its path, but never the command's path at the end.
  const bool doubledPrefix = u.find("://", 7) != std::string_view::npos;
  if (path != "/input" && !(doubledPrefix && path.ends_with("/input"))) std::abort();
  if (!part(parsed.get(), CURLUPART_QUERY).empty()) std::abort();
  if (!part(parsed.get(), CURLUPART_FRAGMENT).empty()) std::abort();
  return 0;
}
