// Plain TCP sockets: the control switch's listening socket and port numbers.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <memory>

#include <string>

#include "core/result.h"

namespace tavelo::device {

// The stream addresses host:port stands for, for binding (host is numeric).
using AddressList = std::unique_ptr<addrinfo, void (*)(addrinfo*)>;
Result<AddressList> streamAddresses(const std::string& host, int port);

// A socket bound to host:port (port 0: any), listening with a backlog for many clients
// connecting at once. SO_REUSEADDR lets it bind over the TIME_WAIT connections of a run that
// just ended; a listening socket keeps every other socket off its port all the same. The error
// is bindFailureReason's.
Result<int> listenTcp(const std::string& host, int port);
// Why a port could not be bound or listened on, in the words a user reads ("端口已被占用", ...).
std::string bindFailureReason(int error);
int localPort(int fd);
int localPort(const sockaddr_storage& addr);

}  // namespace tavelo::device
