#include "full_accept_queue.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tcp_socket.h"

namespace tavelo::device {
namespace {

// How long the filling connection may take on loopback before the mode is refused.
constexpr int kFillTimeoutMs = 5000;

}  // namespace

FullAcceptQueue::~FullAcceptQueue() {
  if (filler_ >= 0) ::close(filler_);
}

Error FullAcceptQueue::fill(PortSocket& socket, const std::string& host) {
  // A backlog of 0 holds one connection; with it taken, the queue stays full.
  if (Error err = socket.listen(0)) return err;
  auto found = streamAddresses(host, socket.port());
  if (!found.ok()) return found.error();
  // Linux takes a connection to a wildcard address as one to this host.
  sockaddr_storage addr{};
  std::memcpy(&addr, (*found)->ai_addr, (*found)->ai_addrlen);
  const socklen_t len = (*found)->ai_addrlen;
  filler_ = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (filler_ < 0) return fail(std::string("socket: ") + std::strerror(errno));
  if (::connect(filler_, reinterpret_cast<sockaddr*>(&addr), len) != 0 && errno != EINPROGRESS) {
    return fail(std::string("connect: ") + std::strerror(errno));
  }
  pollfd p{filler_, POLLOUT, 0};
  if (::poll(&p, 1, kFillTimeoutMs) != 1) return fail("the accept queue could not be filled");
  int err = 0;
  socklen_t errLen = sizeof err;
  ::getsockopt(filler_, SOL_SOCKET, SO_ERROR, &err, &errLen);
  if (err != 0) return fail(std::string("connect: ") + std::strerror(err));
  return {};
}

}  // namespace tavelo::device
