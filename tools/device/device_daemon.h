// The device's HTTP service on one listening socket. libmicrohttpd reads each request (its
// head within a per-connection memory limit), and the handler runs request → verify → apply
// → reply, or what the fault mode in force asks for instead: answer a status without
// applying, apply and then hang or close, or close before reading.
#pragma once

#include <microhttpd.h>

#include <atomic>
#include <cstddef>
#include <memory>

#include "connection_registry.h"
#include "core/result.h"
#include "device_service.h"
#include "fault_mode.h"

namespace tavelo::device {

// The fault modes a running daemon shows; refuse and unanswered need it stopped.
bool servedByDaemon(const FaultMode& mode);

class DeviceDaemon {
 public:
  // Serves on listenFd (bound and listening; the daemon owns this descriptor from here on,
  // and closes it when it stops) in mode, which must be served by a daemon. maxConnections bounds
  // the connections open at once.
  static Result<std::unique_ptr<DeviceDaemon>> start(DeviceService& service, int listenFd,
                                                     const FaultMode& mode,
                                                     std::size_t maxConnections);
  ~DeviceDaemon();  // stop()
  DeviceDaemon(const DeviceDaemon&) = delete;
  DeviceDaemon& operator=(const DeviceDaemon&) = delete;

  // Requests handled from now on follow mode; hanging connections are woken and closed first.
  void setMode(const FaultMode& mode);
  // Stops taking connections, lets the connections already made
  // end within a bound, so that a request read in full is applied and answered, then stops.
  // Idempotent.
  void stop();

 private:
  struct Request;
  DeviceDaemon(DeviceService& service, const FaultMode& mode);

  static MHD_Result acceptPolicy(void* cls, const sockaddr* addr, socklen_t addrLen);
  static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url,
                              const char* method, const char* version, const char* uploadData,
                              std::size_t* uploadDataSize, void** requestContext);
  static void onCompleted(void* cls, MHD_Connection* connection, void** requestContext,
                          MHD_RequestTerminationCode code);
  MHD_Result begin(MHD_Connection* connection, const char* url, const char* method,
                   void** requestContext);
  MHD_Result finish(MHD_Connection* connection, Request& request);

  DeviceService& service_;
  std::atomic<FaultMode> mode_;
  ConnectionRegistry registry_;
  MHD_Daemon* daemon_ = nullptr;
};

}  // namespace tavelo::device
