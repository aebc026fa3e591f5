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
  std::optional<std::string> controlHost;  // the fault switch, on loopback
  int controlPort = 0;
  bool help = false;
};

inline constexpr const char* kDeviceUsage =
    "usage: tavelo-device [--listen HOST:PORT] [--public-key FILE] [--log FILE]\n"
    "                     [--random-delay-ms N] [--control HOST:PORT]\n"
    "  --listen HOST:PORT     address to serve on (default 127.0.0.1:5050; port 0 = any)\n"
    "  --public-key FILE      PEM public key or base64 of the 65-byte point\n"
    "                         (default: the public half of the local signing key)\n"
    "  --log FILE             append one JSON line per request\n"
    "  --random-delay-ms N    wait 0..N ms before applying each command\n"
    "  --control HOST:PORT    serve the fault switch on this loopback address (port 0 = any);\n"
    "                         it prints \"tavelo-device control on http://HOST:PORT\" as the\n"
    "                         second line. POST /fault with a mode as the body switches at\n"
    "                         once (e.g. curl -d refuse http://HOST:PORT/fault); GET /fault\n"
    "                         shows the mode in force. Modes:\n";

// A failure is a usage error.
Result<DeviceOptions> parseDeviceOptions(const std::vector<std::string>& args);

}  // namespace tavelo::device
