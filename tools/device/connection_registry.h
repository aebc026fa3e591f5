// The connections of one device daemon, kept for what libmicrohttpd 0.9.75 does not do. Its
// only time-out is for idleness, so a client that trickles a byte now and then could hold a
// connection for ever; here a timer shuts down each connection whose first request head is
// not in by headDeadline after it opened, and each one older than lifetime (the library then
// sees the connection end and closes it). The same timer wakes the connections that the hang
// fault suspended: each once its hang time is up, or all at once before a mode switch or stop,
// since the daemon must never stop with a suspended connection.
#pragma once

#include <microhttpd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>

namespace tavelo::device {

struct ConnectionLimits {
  std::chrono::milliseconds headDeadline;
  std::chrono::milliseconds lifetime;
  std::chrono::milliseconds hangTime;
};

class ConnectionRegistry {
 public:
  explicit ConnectionRegistry(ConnectionLimits limits);
  ~ConnectionRegistry();  // stops the timer; call after the daemon has stopped
  ConnectionRegistry(const ConnectionRegistry&) = delete;
  ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

  // MHD_OPTION_NOTIFY_CONNECTION, with this registry as cls.
  static void notify(void* cls, MHD_Connection* connection, void** socketContext,
                     MHD_ConnectionNotificationCode code);

  // From the access handler, the first call of a request: its head is in.
  void headArrived(MHD_Connection* connection);
  // From the access handler: suspends the connection until its hang time is up or until
  // endHangs(). False, suspending nothing, while hangs are ended.
  bool hang(MHD_Connection* connection);
  // Wakes every hanging connection and lets no new one hang until allowHangs(). Returns once
  // none hangs any more, or after bound; false when some still do.
  bool endHangs(std::chrono::milliseconds bound);
  void allowHangs();

  // Connections opened since the registry started.
  std::size_t openedSoFar();
  // Waits until at least opened connections have been opened in all and none is open any
  // more; false after bound.
  bool waitUntilAllClosed(std::size_t opened, std::chrono::milliseconds bound);

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection {
    MHD_Connection* handle;
    int fd;
    Clock::time_point opened;
    bool headSeen = false;
    bool cut = false;
    bool suspended = false;
    bool woken = false;
    Clock::time_point wakeAt{};
  };

  void opened(MHD_Connection* handle, void** socketContext);
  void closed(void** socketContext);
  void run();
  void sweepLocked(Clock::time_point now);
  std::size_t hangingLocked() const;

  const ConnectionLimits limits_;
  std::mutex mu_;  // guards everything below; held around suspend and resume
  std::condition_variable changed_;
  std::set<Connection*> connections_;
  std::size_t openedSoFar_ = 0;
  bool endingHangs_ = false;
  bool stopping_ = false;
  std::thread timer_;
};

}  // namespace tavelo::device
