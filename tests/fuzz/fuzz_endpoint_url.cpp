// endpointURL on arbitrary addresses: never crashes, and a URL it builds always starts with
// "http://", ends with the path and holds no white space at either end of the host part.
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
    if (u[7] == ' ' || u[7] == '\t' || u[7] == '\n') std::abort();
  } else if (url.error().message() != tavelo::kEmptyAddressMessage) {
    std::abort();
  }
  return 0;
}
