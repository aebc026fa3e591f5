// The one road to the phone: a signed JSON body in an HTTP POST, judged by its status.
#pragma once

#include <string_view>

#include "core/payload.h"
#include "core/result.h"

namespace tavelo {

inline constexpr std::string_view kJsonContentType = "application/json;charset=UTF-8";
inline constexpr long kDeviceTimeoutMs = 5000;

Error postSigned(std::string_view address, std::string_view method, std::string_view path,
                 const Payload& payload);

}  // namespace tavelo
