// The device's port, held by one socket of this process for its whole run. Between fault
// modes the socket only leaves and re-enters the listening state, so the port is never free
// for another program, and a second device on the same port fails to bind at start.
#pragma once

#include <string>

#include "core/result.h"

namespace tavelo::device {

class PortSocket {
 public:
  // Binds host:port (0: any free port) and listens. The error names the reason in the
  // words a user reads ("端口已被占用", ...).
  static Result<PortSocket> open(const std::string& host, int port);
  ~PortSocket();
  PortSocket(PortSocket&& other) noexcept;
  PortSocket& operator=(PortSocket&&) = delete;
  PortSocket(const PortSocket&) = delete;
  PortSocket& operator=(const PortSocket&) = delete;

  int port() const { return port_; }
  // Another descriptor of the same socket, for the HTTP library, which closes what it gets.
  Result<int> duplicate() const;
  // Listens (again) with this backlog; also changes the backlog of a listening socket.
  Error listen(int backlog);
  // Leaves the listening state: connections waiting in the accept queue are reset and new
  // ones are refused, while the port stays bound to this socket.
  Error stopListening();

 private:
  PortSocket(int fd, int port) : fd_(fd), port_(port) {}

  int fd_ = -1;
  int port_ = 0;
  bool listening_ = true;
};

}  // namespace tavelo::device
