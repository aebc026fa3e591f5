// TCP on 127.0.0.1 for tests that talk to a device, or play one, below any HTTP library.
#pragma once

#include <netinet/in.h>

namespace tavelo::testing {

// 127.0.0.1:port; port 0 lets bind choose one.
sockaddr_in loopbackAddress(int port = 0);
// A blocking, close-on-exec connection to 127.0.0.1:port; -1 when it cannot be made.
int connectLoopback(int port);
// A close-on-exec socket listening on a free loopback port; -1 on failure.
int listenLoopback(int backlog);
// The local port a socket is bound to; 0 when it has none.
int boundPort(int fd);

}  // namespace tavelo::testing
