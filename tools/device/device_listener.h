// The device's port: served by a DeviceDaemon in most modes, held with a full accept queue in
// the unanswered mode and not listening while refusing. One socket holds the port the whole
// time, so no other program takes it while the device refuses, and connections to it are
// refused rather than answered by a stranger.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"
#include "device_daemon.h"
#include "device_service.h"
#include "fault_mode.h"
#include "full_accept_queue.h"
#include "port_socket.h"

namespace tavelo::device {

class DeviceListener {
 public:
  // maxConnections: how many connections the daemon may hold at once.
  DeviceListener(DeviceService& service, std::string host, std::size_t maxConnections);
  ~DeviceListener();
  DeviceListener(const DeviceListener&) = delete;
  DeviceListener& operator=(const DeviceListener&) = delete;

  // Binds host:port (0: any free port) and serves normally. The error names the reason
  // ("端口已被占用", ...).
  Error open(int port);
  int port() const { return socket_ ? socket_->port() : 0; }

  // Returns once the new mode is in force. Requests already read in full are applied and
  // answered first.
  Error setMode(const FaultMode& mode);
  FaultMode mode() const;

  void close();

 private:
  Error startDaemon(const FaultMode& mode);  // call with mu_ held

  DeviceService& service_;
  const std::string host_;
  const std::size_t maxConnections_;
  std::optional<PortSocket> socket_;

  mutable std::mutex mu_;  // one switch at a time
  FaultMode mode_;
  std::unique_ptr<DeviceDaemon> daemon_;
  std::unique_ptr<FullAcceptQueue> unanswered_;
};

}  // namespace tavelo::device
