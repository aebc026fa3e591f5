#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo {

inline constexpr std::string_view kDefaultDevicePort = "5050";
inline constexpr std::string_view kEmptyAddressMessage = "IP地址不能为空";
inline constexpr std::string_view kUnsafeAddressMessage =
    "IP地址无效：主机和端口中不能包含 @、/、?、#、空白或控制字符";

// Refuses an address whose host or port part would make the URL name another host or another
// path (userinfo "a@b", a query or fragment, white space, a control character). Nothing else of the
// address is judged.
Error checkAddressParts(std::string_view address);

// "http://" + host:port + path from the address as typed (prefix, slashes, brackets, port).
Result<std::string> endpointURL(std::string_view address, std::string_view path);

}  // namespace tavelo
