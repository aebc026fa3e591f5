// Bounds the connections the HTTP library holds on the device's port. The library reads with
// a timeout per read only, so a client that trickles one byte a second could keep a worker
// forever; this watchdog shuts down every connection older than its lifetime and, when more
// than the cap are open, the newest ones beyond it. The library then sees the connection end
// and closes it as usual. It finds the connections among the process's own sockets, as the
// library does not hand them out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace tavelo::device {

struct ConnectionLimits {
  std::size_t maxOpen;
  std::chrono::milliseconds lifetime;
};

class ConnectionWatchdog {
 public:
  ConnectionWatchdog(int port, ConnectionLimits limits);
  ~ConnectionWatchdog();  // stops watching
  ConnectionWatchdog(const ConnectionWatchdog&) = delete;
  ConnectionWatchdog& operator=(const ConnectionWatchdog&) = delete;

 private:
  using Clock = std::chrono::steady_clock;
  // A descriptor together with its peer, so a reused descriptor counts as a new connection.
  using Connection = std::pair<int, std::string>;

  void watch();
  void sweep();

  const int port_;
  const ConnectionLimits limits_;
  std::map<Connection, Clock::time_point> firstSeen_;  // watcher thread only
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavelo::device
