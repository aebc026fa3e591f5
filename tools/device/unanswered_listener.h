// A phone that has left the network: its port stays taken, but connection attempts are never
// answered. A listener whose accept queue is full and never drained gives exactly that, since
// the system then drops every new connection request unanswered.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"

namespace tavelo::device {

class UnansweredListener {
 public:
  UnansweredListener() = default;
  ~UnansweredListener();
  UnansweredListener(const UnansweredListener&) = delete;
  UnansweredListener& operator=(const UnansweredListener&) = delete;

  // Listens on host:port and fills its accept queue with connections of its own.
  Error open(const std::string& host, int port);

 private:
  int listenFd_ = -1;
  std::vector<int> fillers_;
};

}  // namespace tavelo::device
