#include "unanswered_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tcp_socket.h"

namespace tavelo::device {
namespace {

// How long a filler's connection may take on loopback before the mode is refused.
constexpr int kFillTimeoutMs = 5000;

}  // namespace

UnansweredListener::~UnansweredListener() {
  for (int fd : fillers_) ::close(fd);
  if (listenFd_ >= 0) ::close(listenFd_);
}

Error UnansweredListener::open(const std::string& host, int port) {
  auto bound = bindTcp(host, port, /*listening=*/false);
  if (!bound.ok()) return bound.error();
  listenFd_ = *bound;
  // A backlog of 0 holds one connection; with it taken, the queue stays full.
  if (::listen(listenFd_, 0) != 0) return fail(std::string("listen: ") + std::strerror(errno));
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return fail(std::string("getsockname: ") + std::strerror(errno));
  }
  const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(std::string("socket: ") + std::strerror(errno));
  fillers_.push_back(fd);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 && errno != EINPROGRESS) {
    return fail(std::string("connect: ") + std::strerror(errno));
  }
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, kFillTimeoutMs) != 1) return fail("the accept queue could not be filled");
  int err = 0;
  socklen_t errLen = sizeof err;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen);
  if (err != 0) return fail(std::string("connect: ") + std::strerror(err));
  return {};
}

}  // namespace tavelo::device
