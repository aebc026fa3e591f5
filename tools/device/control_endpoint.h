// The fault switch of a running tavelo-device: a small HTTP service on a loopback address.
//   POST /fault   body: a fault mode name (fault_mode.h); the reply comes once it is in force
//   GET  /fault   the mode in force
#pragma once

#include <microhttpd.h>

#include <string>

#include "core/result.h"
#include "device_listener.h"

namespace tavelo::device {

class ControlEndpoint {
 public:
  explicit ControlEndpoint(DeviceListener& listener) : listener_(listener) {}
  ~ControlEndpoint();  // close()
  ControlEndpoint(const ControlEndpoint&) = delete;
  ControlEndpoint& operator=(const ControlEndpoint&) = delete;

  // host must be a loopback address; port 0 picks any. Returns the port; the error says why
  // it is not served ("端口已被占用", ...), the caller names the address.
  Result<int> open(const std::string& host, int port);
  void close();

 private:
  static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url,
                              const char* method, const char* version, const char* uploadData,
                              std::size_t* uploadDataSize, void** requestContext);
  static void onCompleted(void* cls, MHD_Connection* connection, void** requestContext,
                          MHD_RequestTerminationCode code);

  DeviceListener& listener_;
  MHD_Daemon* daemon_ = nullptr;
};

bool isLoopbackHost(const std::string& host);

}  // namespace tavelo::device
