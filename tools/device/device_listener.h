// The device's port: served by the HTTP library normally, by a FaultListener in the fault
// modes that need raw sockets, and by nothing while refusing. The port stays reserved the
// whole time (a bound socket that never listens), so no other program takes it while the
// device refuses, and connections to it are refused rather than answered by a stranger.
#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "connection_watchdog.h"
#include "core/result.h"
#include "device_service.h"
#include "fault_listener.h"
#include "fault_mode.h"
#include "unanswered_listener.h"

namespace tavelo::device {

class DeviceListener {
 public:
  DeviceListener(DeviceService& service, std::string host);
  ~DeviceListener();
  DeviceListener(const DeviceListener&) = delete;
  DeviceListener& operator=(const DeviceListener&) = delete;

  // Binds host:port (0: any free port) and serves normally.
  Error open(int port);
  int port() const { return port_; }

  // Returns once the new mode is in force: a new listener accepts, or the old one is closed.
  // Commands already being handled finish first.
  Error setMode(const FaultMode& mode);
  FaultMode mode() const;

  void close();
  // The HTTP library's accept loop ended by itself; the process should stop.
  bool failed() const { return failed_; }

 private:
  Error startHttp(int port);
  void stopCurrent();  // call with mu_ held

  DeviceService& service_;
  const std::string host_;
  int port_ = 0;
  int reservedFd_ = -1;

  mutable std::mutex mu_;  // one switch at a time
  FaultMode mode_;
  std::unique_ptr<httplib::Server> http_;
  std::thread httpThread_;
  std::atomic<bool> stoppingHttp_{false};
  std::unique_ptr<ConnectionWatchdog> watchdog_;  // while the HTTP library serves
  std::unique_ptr<FaultListener> faults_;
  std::unique_ptr<UnansweredListener> unanswered_;
  std::atomic<bool> failed_{false};
};

}  // namespace tavelo::device
