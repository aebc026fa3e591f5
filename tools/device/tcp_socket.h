// Plain TCP sockets: the listening ones handed to the HTTP library, the one that keeps the
// port reserved and the unanswered listener.
#pragma once

#include <string>

#include "core/result.h"

namespace tavelo::device {

// A socket bound to host:port (port 0: any) with SO_REUSEADDR and SO_REUSEPORT, so that the
// reserving socket and a listening one share the port. listening: also listen(), with a
// backlog for many clients connecting at once.
Result<int> bindTcp(const std::string& host, int port, bool listening);
int localPort(int fd);

}  // namespace tavelo::device
