/*
 * Plays badly behaved HTTP clients against a loopback port and offers helpers for the limits and
 * memory such tests depend on. A TricklingCrowd starts one thread that owns the slots and drives
 * them through one poll loop; the test's thread sees only the atomic counters, which the waiting
 * methods sample. floodHeaders runs on the caller's thread with a single socket: it sends first,
 * then half-closes and reads the reply. Both take sockets from startConnecting, so a connect may
 * still be in progress when they first poll. Raise the descriptor limit before building a large
 * crowd, since each slot holds a socket.
 */
#include "support/hostile_clients.h"
#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace tavelo::testing {
namespace {

using Clock = std::chrono::steady_clock;

// No blank line ends this text, so the head stays incomplete. Its 48 bytes last about 9.6 s at one
// byte per 200 ms; after them run() goes on with 'a', which only lengthens the X-Slow value.
constexpr std::string_view kSlowHead = "POST /insert HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
// One byte per connection this often: never a whole head within any sane deadline.
constexpr auto kTrickleInterval = std::chrono::milliseconds(200);

}  // namespace

int startConnecting(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const sockaddr_in addr = loopbackAddress(port);
  // EINPROGRESS is the normal result of a non-blocking connect. Whether it succeeded is known only
  // later, once the socket turns writable.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 &&
      errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The prefix is 6 characters long; stol skips the padding after it and stops at the unit, so
    // "VmRSS:    5120 kB" gives 5120.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

bool raiseDescriptorLimit(rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= wanted) return true;
  // A process may raise its soft limit up to the hard one without privileges, but not beyond it.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TricklingCrowd::TricklingCrowd(int port, std::size_t size, std::chrono::milliseconds bound)
    : port_(port), bound_(bound), slots_(size) {
  // Started in the body, when all members are initialised. slots_ is not resized after this, so
  // run() can keep references into it.
  thread_ = std::thread([this] { run(); });
}

// The join must come before the sockets are closed: until run() returns it may still close and
// reopen slots.
TricklingCrowd::~TricklingCrowd() {
  stop_ = true;
  thread_.join();
  for (const Slot& s : slots_) {
    if (s.fd >= 0) ::close(s.fd);
  }
}

// Tests the condition before the deadline, so one that already holds succeeds even with a bound of
// zero. It samples every 10 ms, and a state that comes and goes between two samples can be missed.
template <typename Condition>
bool TricklingCrowd::waitFor(Condition done) const {
  const auto deadline = Clock::now() + bound_;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool TricklingCrowd::waitUntilAllOpen() const {
  return waitFor([this] { return open_ >= slots_.size(); });
}

bool TricklingCrowd::waitUntilClosedByDevice(std::size_t n) const {
  return waitFor([this, n] { return closedByDevice_ >= n; });
}

// Assigning a fresh Slot also clears connected and sent, so the new connection begins the head at
// byte 0. open_ must be lowered before that, while connected still tells whether the old one was
// counted.
void TricklingCrowd::reopen(Slot& s) {
  if (s.fd >= 0) ::close(s.fd);
  if (s.connected) --open_;
  s = Slot{startConnecting(port_)};
}

void TricklingCrowd::run() {
  for (Slot& s : slots_) reopen(s);
  auto nextByte = Clock::now();
  std::vector<pollfd> fds(slots_.size());
  while (!stop_) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      // Writability marks the end of a connect. Once connected only input is awaited, because an
      // idle socket is nearly always writable and poll would return at once each time.
      fds[i] = {slots_[i].fd, static_cast<short>(slots_[i].connected ? POLLIN : POLLOUT), 0};
    }
    ::poll(fds.data(), fds.size(), 20);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      Slot& s = slots_[i];
      // Must be tested before revents: poll skips negative descriptors and reports 0 for them, so
      // a slot whose socket could not be made would otherwise never be retried.
      if (s.fd < 0) {
        reopen(s);
      } else if (fds[i].revents == 0) {
        continue;
      } else if (s.connected) {
        // The device answered or hung up: either way this connection is over.
        ++closedByDevice_;
        reopen(s);
      } else {
        // A failed connect also makes the socket ready, so SO_ERROR decides. A refused connection
        // is tried again without counting as closed by the device.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
          reopen(s);
        } else {
          s.connected = true;
          ++open_;
        }
      }
    }
    // The loop turns at least every 20 ms or so to notice events, but bytes go out only when the
    // trickle interval has passed.
    if (Clock::now() < nextByte) continue;
    nextByte = Clock::now() + kTrickleInterval;
    for (Slot& s : slots_) {
      if (!s.connected) continue;
      const char byte = s.sent < kSlowHead.size() ? kSlowHead[s.sent] : 'a';
      if (::send(s.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
        ++s.sent;
      } else if (errno != EAGAIN) {
        // With other errors the connection is gone, which counts as a close by the device just as
        // input does above.
        ++closedByDevice_;
        reopen(s);
      }
    }
  }
}

Flood floodHeaders(int port, std::size_t cap, Clock::time_point until,
                   std::chrono::milliseconds replyBound) {
  Flood flood;
  const int fd = startConnecting(port);
  if (fd < 0) return flood;
  // The request line, then whole header lines over and over, so every byte is well-formed.
  const std::string requestLine = "POST /insert HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  std::string lines;
  // The block ends on a line boundary, so starting over at its first byte keeps the stream
  // well-formed. The lines grow from 61 to 64 bytes with the number of digits in i, which makes
  // 65578 bytes in all.
  for (int i = 0; lines.size() < 64 * 1024; ++i) {
    lines += "X-Flood-" + std::to_string(i) + ": " + std::string(48, 'f') + "\r\n";
  }
  std::size_t lineAt = 0;
  while (flood.sent < cap && Clock::now() < until) {
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 100);
    // send may take only part of what it is offered, so each pass resumes at the first unsent
    // byte, first of the request line and then of the block.
    const std::string_view next =
        flood.sent < requestLine.size()
            ? std::string_view(requestLine).substr(flood.sent)
            : std::string_view(lines).substr(lineAt,
                                             std::min(lines.size() - lineAt, cap - flood.sent));
    const ssize_t sent = ::send(fd, next.data(), next.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      if (flood.sent >= requestLine.size()) {
        // At lineAt 65000 at most 578 bytes remain; if all are taken, 65578 % 65578 puts the next
        // pass back at 0.
        lineAt = (lineAt + static_cast<std::size_t>(sent)) % lines.size();
      }
      flood.sent += static_cast<std::size_t>(sent);
    } else if (sent < 0 && errno != EAGAIN && errno != EINPROGRESS && errno != ENOTCONN) {
      break;  // the device closed the connection
    }
  }
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buf[4096];
  // The sending side is shut down but the socket still receives. Polling in steps of 100 ms lets
  // the deadline be checked while the device stays silent.
  const auto deadline = Clock::now() + replyBound;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // "HTTP/1.1 " has 9 characters, so the code stands at 9 to 11: "HTTP/1.1 431 ..." gives 431. A
  // shorter reply leaves status at 0.
  if (reply.starts_with("HTTP/1.1 ") && reply.size() >= 12) {
    flood.status = std::stoi(reply.substr(9, 3));
  }
  return flood;
}

}  // namespace tavelo::testing
