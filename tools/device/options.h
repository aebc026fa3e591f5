// Command line of tavelo-device.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace tavelo::device {

struct DeviceOptions {
  std::string host = "127.0.0.1";  // without IPv6 brackets
  int port = 5050;                 // 0 lets the system choose
  std::optional<std::string> publicKeyFile;
  std::optional<std::string> logFile;
  int randomDelayMs = 0;
  bool help = false;
};

inline constexpr const char* kDeviceUsage =
    "usage: tavelo-device [--listen HOST:PORT] [--public-key FILE] [--log FILE]\n"
    "                     [--random-delay-ms N]\n"
    "  --listen HOST:PORT     address to serve on (default 127.0.0.1:5050; port 0 = any)\n"
    "  --public-key FILE      PEM public key or base64 of the 65-byte point\n"
    "                         (default: the public half of the local signing key)\n"
    "  --log FILE             append one JSON line per request\n"
    "  --random-delay-ms N    wait 0..N ms before applying each command\n";

// A failure is a usage error.
Result<DeviceOptions> parseDeviceOptions(const std::vector<std::string>& args);

}  // namespace tavelo::device
