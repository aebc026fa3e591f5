// A bare HTTP listener for the fault modes that an ordinary HTTP server will not show: it
// owns every socket, so it can close one before reading, apply a command and then stay
// silent or hang up, or answer any status. It reads only well-formed requests of the
// desktop's kind (a head, then a Content-Length body).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"
#include "device_service.h"
#include "fault_mode.h"

namespace tavelo::device {

class FaultListener {
 public:
  FaultListener(DeviceService& service, FaultMode mode);
  ~FaultListener();
  FaultListener(const FaultListener&) = delete;
  FaultListener& operator=(const FaultListener&) = delete;

  Error open(const std::string& host, int port);
  // Closes the listener, wakes every connection (a hanging one too) and waits for them.
  void stop();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void acceptLoop();
  void serve(int fd);
  void reapFinished();  // call with mu_ held

  DeviceService& service_;
  const FaultMode mode_;
  int listenFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex mu_;  // guards connections_ and workers_
  std::set<int> connections_;
  std::vector<Worker> workers_;
};

}  // namespace tavelo::device
