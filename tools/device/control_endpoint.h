// The fault switch of a running tavelo-device: a small HTTP service on a loopback address.
//   POST /fault   body: a fault mode name (fault_mode.h); the reply comes once it is in force
//   GET  /fault   the mode in force
#pragma once

#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/result.h"
#include "device_listener.h"

namespace tavelo::device {

class ControlEndpoint {
 public:
  explicit ControlEndpoint(DeviceListener& listener);
  ~ControlEndpoint();
  ControlEndpoint(const ControlEndpoint&) = delete;
  ControlEndpoint& operator=(const ControlEndpoint&) = delete;

  // host must be a loopback address; port 0 picks any. Returns the port.
  Result<int> open(const std::string& host, int port);
  void close();

 private:
  DeviceListener& listener_;
  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
};

bool isLoopbackHost(const std::string& host);

}  // namespace tavelo::device
