#include "port_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "tcp_socket.h"

namespace tavelo::device {
namespace {

// SO_REUSEADDR is on only while the socket listens. Then it lets a new device bind at once
// over the TIME_WAIT connections of one that just ended (a listening socket still keeps every
// other socket off the port); while the socket does not listen it is off, since two sockets
// that both have it could otherwise share the port.
void reuseAddress(int fd, bool on) {
  const int value = on ? 1 : 0;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value);
}

void setPort(sockaddr_storage& addr, int port) {
  if (addr.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port = htons(static_cast<std::uint16_t>(port));
  } else {
    reinterpret_cast<sockaddr_in*>(&addr)->sin_port = htons(static_cast<std::uint16_t>(port));
  }
}

// Binds fd to addr. Port 0 is first turned into a number: a socket bound to port 0 gives its
// port back to the system whenever it leaves the listening state, one bound to a number keeps
// it. A second socket finds a free number and holds it until fd is bound to it as well.
int bindKeepingPort(int fd, const addrinfo& a) {
  sockaddr_storage addr{};
  std::memcpy(&addr, a.ai_addr, a.ai_addrlen);
  if (localPort(addr) == 0) {
    const int finder = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC, a.ai_protocol);
    if (finder < 0) return errno;
    reuseAddress(finder, true);
    if (::bind(finder, a.ai_addr, a.ai_addrlen) != 0) {
      const int error = errno;
      ::close(finder);
      return error;
    }
    sockaddr_storage found{};
    socklen_t len = sizeof found;
    ::getsockname(finder, reinterpret_cast<sockaddr*>(&found), &len);
    setPort(addr, localPort(found));
    const int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), a.ai_addrlen);
    const int error = errno;
    ::close(finder);
    return rc == 0 ? 0 : error;
  }
  return ::bind(fd, a.ai_addr, a.ai_addrlen) == 0 ? 0 : errno;
}

}  // namespace

Result<PortSocket> PortSocket::open(const std::string& host, int port) {
  auto found = streamAddresses(host, port);
  if (!found.ok()) return found.error();
  int error = EADDRNOTAVAIL;
  for (addrinfo* a = found->get(); a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    reuseAddress(fd, true);
    error = bindKeepingPort(fd, *a);
    if (error == 0 && ::listen(fd, SOMAXCONN) != 0) error = errno;
    if (error == 0) {
      return PortSocket(fd, localPort(fd));
    }
    ::close(fd);
  }
  return fail(bindFailureReason(error));
}

PortSocket::PortSocket(PortSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_), listening_(other.listening_) {}

PortSocket::~PortSocket() {
  if (fd_ >= 0) ::close(fd_);
}

Result<int> PortSocket::duplicate() const {
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(std::string("dup: ") + std::strerror(errno));
  return fd;
}

Error PortSocket::listen(int backlog) {
  reuseAddress(fd_, true);
  if (::listen(fd_, backlog) != 0) {
    const int error = errno;
    if (!listening_) reuseAddress(fd_, false);
    return fail("listen: " + bindFailureReason(error));
  }
  listening_ = true;
  return {};
}

Error PortSocket::stopListening() {
  if (!listening_) return {};
  // On Linux a connect with AF_UNSPEC takes a listening TCP socket back to the closed state;
  // a port bound by number stays bound.
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  if (::connect(fd_, &unspecified, sizeof unspecified) != 0) {
    return fail(std::string("stop listening: ") + std::strerror(errno));
  }
  listening_ = false;
  reuseAddress(fd_, false);
  return {};
}

}  // namespace tavelo::device
