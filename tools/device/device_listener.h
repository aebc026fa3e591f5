// The device's port: served by a DeviceDaemon in most modes, by an UnansweredListener in the
// unanswered mode and by nothing while refusing. The port stays reserved the whole time (a
// bound socket that never listens), so no other program takes it while the device refuses,
// and connections to it are refused rather than answered by a stranger.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "core/result.h"
#include "device_daemon.h"
#include "device_service.h"
#include "fault_mode.h"
#include "unanswered_listener.h"

namespace tavelo::device {

class DeviceListener {
 public:
  // maxConnections: how many connections the daemon may hold at once.
  DeviceListener(DeviceService& service, std::string host, std::size_t maxConnections);
  ~DeviceListener();
  DeviceListener(const DeviceListener&) = delete;
  DeviceListener& operator=(const DeviceListener&) = delete;

  // Binds host:port (0: any free port) and serves normally.
  Error open(int port);
  int port() const { return port_; }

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
  int port_ = 0;
  int reservedFd_ = -1;

  mutable std::mutex mu_;  // one switch at a time
  FaultMode mode_;
  std::unique_ptr<DeviceDaemon> daemon_;
  std::unique_ptr<UnansweredListener> unanswered_;
};

}  // namespace tavelo::device
