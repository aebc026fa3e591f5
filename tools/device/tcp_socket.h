// Plain TCP sockets for the listeners that the HTTP library does not make.
#pragma once

#include <string>

#include "core/result.h"

namespace tavelo::device {

// A socket bound to host:port (port 0: any) with SO_REUSEADDR and SO_REUSEPORT, the options
// the HTTP library sets too, so both can bind the same port. listening: also listen().
Result<int> bindTcp(const std::string& host, int port, bool listening);
int localPort(int fd);

}  // namespace tavelo::device
