/*
 * Runs a background thread that lists the process's descriptors every 200 ms and picks out the TCP
 * connections on one local port. Each sweep carries over the time a connection was first seen,
 * then shuts down those past the lifetime and the newest ones beyond the cap. The sockets are only
 * shut down, not closed, since their descriptors belong to the HTTP library. The destructor stops
 * the thread and waits for it.
 */
#include "connection_watchdog.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace tavelo::device {
namespace {

constexpr auto kSweepInterval = std::chrono::milliseconds(200);

int portOf(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  }
  if (addr.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  }
  return -1;
}

// The peer of fd when it is a connected TCP socket whose local port is port.
std::optional<std::string> peerOnPort(int fd, int port) {
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  // Files, pipes and other descriptors that are not sockets fail here and drop out.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;
  if (portOf(local) != port) return std::nullopt;
  sockaddr_storage peer{};
  // getsockname overwrote len with the size of the local address, so it is set back to the full
  // buffer.
  len = sizeof peer;
  // Listening and merely bound sockets have no peer.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return std::nullopt;
  char host[INET6_ADDRSTRLEN] = "";
  const void* raw =
      peer.ss_family == AF_INET
          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in&>(peer).sin_addr)
          : static_cast<const void*>(&reinterpret_cast<sockaddr_in6&>(peer).sin6_addr);
  ::inet_ntop(peer.ss_family, raw, host, sizeof host);
  return std::string(host) + ":" + std::to_string(portOf(peer));
}

std::vector<int> openDescriptors() {
  std::vector<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.push_back(fd);
  }
  ::closedir(dir);
  return fds;
}

}  // namespace

// thread_ is declared last, so the mutex, condition variable and flag that watch() uses exist
// before it starts.
ConnectionWatchdog::ConnectionWatchdog(int port, ConnectionLimits limits)
    : port_(port), limits_(limits), thread_([this] { watch(); }) {}

ConnectionWatchdog::~ConnectionWatchdog() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ConnectionWatchdog::watch() {
  std::unique_lock lock(mu_);
  while (!wake_.wait_for(lock, kSweepInterval, [this] { return stopping_; })) {
    // Sweeping unlocked lets the destructor set stopping_ at once; its join() still waits for a
    // sweep under way.
    lock.unlock();
    sweep();
    lock.lock();
  }
}

void ConnectionWatchdog::sweep() {
  const auto now = Clock::now();
  std::map<Connection, Clock::time_point> current;
  for (const int fd : openDescriptors()) {
    auto peer = peerOnPort(fd, port_);
    if (!peer) continue;
    Connection key{fd, std::move(*peer)};
    const auto known = firstSeen_.find(key);
    current.emplace(key, known == firstSeen_.end() ? now : known->second);
  }
  // Connections not found this time drop out, so the map does not pile up closed ones.
  firstSeen_ = std::move(current);

  std::vector<std::pair<Clock::time_point, int>> byAge;
  for (const auto& [key, seen] : firstSeen_) {
    if (now - seen > limits_.lifetime) {
      ::shutdown(key.first, SHUT_RDWR);
    } else {
      byAge.emplace_back(seen, key.first);
    }
  }
  if (byAge.size() <= limits_.maxOpen) return;
  // Connections already being served keep their place; the newest ones beyond the cap go.
  std::sort(byAge.begin(), byAge.end());
  // With a cap of 4 and 6 left, entries 4 and 5 go; equal times are ordered by descriptor.
  for (std::size_t i = limits_.maxOpen; i < byAge.size(); ++i) {
    ::shutdown(byAge[i].second, SHUT_RDWR);
  }
}

}  // namespace tavelo::device
