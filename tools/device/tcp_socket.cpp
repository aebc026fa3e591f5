/*
 * Turns host:port into socket addresses and tries them in order until one both binds and listens.
 * The descriptor that comes back belongs to the caller; when no address works, the last recorded
 * errno is put into the user's words.
 */
#include "tcp_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavelo::device {

Result<AddressList> streamAddresses(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return fail(host + ": " + ::gai_strerror(rc));
  }
  // The deleter frees the whole linked list, so an addrinfo pointer taken from it is valid only
  // while the AddressList lives.
  return AddressList(found, ::freeaddrinfo);
}

std::string bindFailureReason(int error) {
  switch (error) {
    case EADDRINUSE:
      return "端口已被占用";
    case EADDRNOTAVAIL:
      return "这个地址不属于本机";
    case EACCES:
      return "没有权限使用这个端口";
    default:
      return std::strerror(error);
  }
}

Result<int> listenTcp(const std::string& host, int port) {
  auto found = streamAddresses(host, port);
  if (!found.ok()) return found.error();
  int error = EADDRNOTAVAIL;
  for (addrinfo* a = found->get(); a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
      return fd;
    }
    // Read before close, which may set errno itself and hide why bind or listen failed.
    error = errno;
    ::close(fd);
  }
  return fail(bindFailureReason(error));
}

int localPort(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  // 0 stands for failure here. sockaddr_storage has room for either address family, and ss_family
  // tells which one was filled in.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return localPort(addr);
}

int localPort(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
}

}  // namespace tavelo::device
