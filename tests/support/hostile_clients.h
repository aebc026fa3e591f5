// Clients that a phone on an open network may meet, for the device's tests and benches: a
// crowd of connections that trickle a request head and never finish it, and connections
// that flood one endless head of header lines.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string_view>
#include <thread>
#include <vector>

namespace tavelo::testing {

// A non-blocking TCP socket connecting to port on loopback; -1 on failure.
int startConnecting(int port);

// Resident memory of process pid in KiB (/proc/PID/status VmRSS); 0 when it cannot be read.
long residentKiB(pid_t pid);

// Raises this process's soft limit on open files to wanted; false when the hard limit is
// lower or the change is refused.
bool raiseDescriptorLimit(rlim_t wanted);

// Connections that each send a request head one byte at a time and never finish it, all
// driven from one poll loop. One the device closes is opened again, so the crowd keeps its
// size until it is destroyed.
class TricklingCrowd {
 public:
  // Every waitUntil... gives up after bound.
  TricklingCrowd(int port, std::size_t size, std::chrono::milliseconds bound);
  ~TricklingCrowd();
  TricklingCrowd(const TricklingCrowd&) = delete;
  TricklingCrowd& operator=(const TricklingCrowd&) = delete;

  // Waits until every connection is open at the same time.
  bool waitUntilAllOpen() const;
  // Waits until the device has closed n of the crowd's connections since it started.
  bool waitUntilClosedByDevice(std::size_t n) const;
  std::size_t open() const { return open_; }
  std::size_t closedByDevice() const { return closedByDevice_; }

 private:
  struct Slot {
    int fd = -1;
    bool connected = false;
    std::size_t sent = 0;
  };
  template <typename Condition>
  bool waitFor(Condition done) const;
  void reopen(Slot& s);
  void run();

  const int port_;
  const std::chrono::milliseconds bound_;
  std::vector<Slot> slots_;
  std::atomic<std::size_t> open_{0};
  std::atomic<std::size_t> closedByDevice_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What one flooding connection saw.
struct Flood {
  std::size_t sent = 0;  // bytes of header lines the device took
  int status = 0;        // of the device's reply; 0 when none could be read
};

// Sends a request head that never ends, one header line after another, until the device
// stops taking them, cap bytes are out or until is reached; then reads what the device
// answers (until it closes, or for at most replyBound).
Flood floodHeaders(int port, std::size_t cap, std::chrono::steady_clock::time_point until,
                   std::chrono::milliseconds replyBound);

}  // namespace tavelo::testing
