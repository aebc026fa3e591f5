// endpointURL on arbitrary addresses: never crashes, a URL it builds always starts with
// "http://" and ends with the path, and the only error is the empty-address one.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devicelink/endpoint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view address(reinterpret_cast<const char*>(data), size);
  const auto url = tavelo::endpointURL(address, "/input");
  if (url.ok()) {
    const std::string_view u = *url;
    if (!u.starts_with("http://") || !u.ends_with("/input") || u.size() <= 7 + 6) std::abort();
  } else if (url.error().message() != tavelo::kEmptyAddressMessage) {
    std::abort();
  }
  return 0;
}
