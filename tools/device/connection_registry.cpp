/*
 * Tracks the open connections of a libmicrohttpd server and runs one timer thread that enforces
 * their deadlines. The library's start and close notifications add and remove entries, and each
 * entry's pointer sits in the socket context, where headArrived and hang find it again. The timer
 * shuts down sockets that are too slow or too old and resumes connections that were suspended on
 * purpose. One mutex guards the set, its entries and the flags, and one condition variable serves
 * both the timer and the callers waiting for connections to end.
 */
#include "connection_registry.h"

#include <sys/socket.h>

namespace tavelo::device {
namespace {

// How often the timer looks; deadlines are met to within this.
constexpr auto kTick = std::chrono::milliseconds(100);

}  // namespace

// The thread may enter run() before this constructor returns, so the members it uses must be
// declared ahead of timer_.
ConnectionRegistry::ConnectionRegistry(ConnectionLimits limits)
    : limits_(limits), timer_([this] { run(); }) {}

ConnectionRegistry::~ConnectionRegistry() {
  {
    // Setting the flag under the lock keeps the timer from testing it and then sleeping through
    // the notification. The join has to precede the deletes, since a sweep dereferences the
    // entries.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  timer_.join();
  for (Connection* c : connections_) delete c;
}

void ConnectionRegistry::notify(void* cls, MHD_Connection* connection, void** socketContext,
                                MHD_ConnectionNotificationCode code) {
  auto* self = static_cast<ConnectionRegistry*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    self->opened(connection, socketContext);
  } else {
    self->closed(socketContext);
  }
}

void ConnectionRegistry::opened(MHD_Connection* handle, void** socketContext) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(handle, MHD_CONNECTION_INFO_CONNECTION_FD);
  // With no descriptor the entry gets -1 and the sweep never cuts it.
  auto* c = new Connection{handle, info != nullptr ? info->connect_fd : -1, Clock::now()};
  std::lock_guard lock(mu_);
  connections_.insert(c);
  ++openedSoFar_;
  *socketContext = c;
}

// The library calls this before it closes the socket, so the timer never shuts down a
// descriptor that has been reused.
void ConnectionRegistry::closed(void** socketContext) {
  auto* c = static_cast<Connection*>(*socketContext);
  if (c == nullptr) return;
  {
    // Once erased under the lock, the entry is out of the timer's reach and can be deleted without
    // it.
    std::lock_guard lock(mu_);
    connections_.erase(c);
  }
  *socketContext = nullptr;
  delete c;
  changed_.notify_all();
}

void ConnectionRegistry::headArrived(MHD_Connection* handle) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(handle, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  if (info == nullptr || info->socket_context == nullptr) return;
  std::lock_guard lock(mu_);
  static_cast<Connection*>(info->socket_context)->headSeen = true;
}

bool ConnectionRegistry::hang(MHD_Connection* handle) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(handle, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  if (info == nullptr || info->socket_context == nullptr) return false;
  std::lock_guard lock(mu_);
  // Tested under the same lock that endHangs takes to set its flag, so no new hang can slip in
  // after its sweep.
  if (endingHangs_ || stopping_) return false;
  auto* c = static_cast<Connection*>(info->socket_context);
  MHD_suspend_connection(handle);
  c->suspended = true;
  c->wakeAt = Clock::now() + limits_.hangTime;
  return true;
}

bool ConnectionRegistry::endHangs(std::chrono::milliseconds bound) {
  std::unique_lock lock(mu_);
  endingHangs_ = true;
  // Sweeping here resumes the hanging connections at once instead of at the next tick. The wait
  // then releases the lock so that closed() can remove them; false means some remained when the
  // bound ran out.
  sweepLocked(Clock::now());
  return changed_.wait_for(lock, bound, [this] { return hangingLocked() == 0; });
}

void ConnectionRegistry::allowHangs() {
  std::lock_guard lock(mu_);
  endingHangs_ = false;
}

std::size_t ConnectionRegistry::openedSoFar() {
  std::lock_guard lock(mu_);
  return openedSoFar_;
}

bool ConnectionRegistry::waitUntilAllClosed(std::size_t opened, std::chrono::milliseconds bound) {
  std::unique_lock lock(mu_);
  // An empty set alone would also be true before the awaited connections arrive. With opened at 3
  // and only 2 seen so far, the wait goes on.
  return changed_.wait_for(lock, bound,
                           [&] { return openedSoFar_ >= opened && connections_.empty(); });
}

std::size_t ConnectionRegistry::hangingLocked() const {
  std::size_t n = 0;
  for (const Connection* c : connections_) n += c->suspended ? 1 : 0;
  return n;
}

void ConnectionRegistry::run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    sweepLocked(Clock::now());
    // Waiting releases the mutex between sweeps. Notifications from closed() do not end the wait
    // early, as only stopping_ satisfies the predicate.
    changed_.wait_for(lock, kTick, [this] { return stopping_; });
  }
}

// The caller must hold mu_.
void ConnectionRegistry::sweepLocked(Clock::time_point now) {
  for (Connection* c : connections_) {
    if (c->suspended) {
      // A woken connection is closed by the access handler; until then it still counts.
      if (!c->woken && (endingHangs_ || now >= c->wakeAt)) {
        c->woken = true;
        MHD_resume_connection(c->handle);
      }
      // Suspended connections skip the age limits below, so a hang may outlast the lifetime.
      continue;
    }
    const auto age = now - c->opened;
    if (!c->cut && c->fd >= 0 &&
        ((!c->headSeen && age > limits_.headDeadline) || age > limits_.lifetime)) {
      // Makes the shutdown happen once; the entry stays in the set until the library reports the
      // close.
      c->cut = true;
      ::shutdown(c->fd, SHUT_RDWR);
    }
  }
}

}  // namespace tavelo::device
