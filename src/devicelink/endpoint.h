#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo {

inline constexpr std::string_view kDefaultDevicePort = "5050";
inline constexpr std::string_view kEmptyAddressMessage = "IP地址不能为空";

// "http://" + host:port + path from the address as typed (prefix, slashes, brackets, port).
Result<std::string> endpointURL(std::string_view address, std::string_view path);

}  // namespace tavelo
