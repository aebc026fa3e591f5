// A phone that has left the network: its port stays taken, but connection attempts are never
// answered. A listening socket whose accept queue is full and never drained gives exactly
// that, since the system then drops every new connection request unanswered.
#pragma once

#include "core/result.h"
#include "port_socket.h"

namespace tavelo::device {

class FullAcceptQueue {
 public:
  FullAcceptQueue() = default;
  ~FullAcceptQueue();  // closes the filling connection; what it left queued stays there
  FullAcceptQueue(const FullAcceptQueue&) = delete;
  FullAcceptQueue& operator=(const FullAcceptQueue&) = delete;

  // Makes the socket listen with the smallest queue and fills it with a connection of our
  // own. The socket must not be listening (nothing of a client's may wait in the queue).
  Error fill(PortSocket& socket, const std::string& host);

 private:
  int filler_ = -1;
};

}  // namespace tavelo::device
