// A real tavelo-device on a loopback port chosen by the system, for delivery tests: the test
// sends commands to address() and reads what the device accepted from its request log.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/http.h"
#include "support/run_tool.h"

namespace tavelo::testing {

class DeviceProcess {
 public:
  // publicKeyFile: PEM or base64 point; empty means the device uses the public half of the
  // current profile's signing key. extraArgs go on its command line (--random-delay-ms 20);
  // with kWithControl among them, setFault switches its fault modes.
  // program: another tavelo-device binary (an absolute path), for benches comparing two.
  explicit DeviceProcess(const std::string& publicKeyFile,
                         const std::vector<std::string>& extraArgs = {},
                         const std::string& program = "tavelo-device");
  ~DeviceProcess();
  DeviceProcess(const DeviceProcess&) = delete;
  DeviceProcess& operator=(const DeviceProcess&) = delete;

  // False (with a test failure added) when the device did not come up.
  bool started() const { return port_ > 0 && (!wantControl_ || controlPort_ > 0); }

  static inline const std::vector<std::string> kWithControl = {"--control", "127.0.0.1:0"};
  // A fault mode ("refuse", "status 503", "hang", "close-after-apply", "close-before-read",
  // "none"); in force when this returns. False (with a test failure added) when refused.
  bool setFault(const std::string& mode);
  // The control switch's own reply to a mode, whatever it is.
  Result<platform::HttpReply> postFault(const std::string& mode);
  std::string address() const;                   // "127.0.0.1:PORT"
  std::string controlAddress() const;            // the fault switch's "127.0.0.1:PORT"
  std::string url(std::string_view path) const;  // "http://127.0.0.1:PORT" + path

  // One entry per request the device answered, oldest first: {"method", "path", "status",
  // "verdict" ("accepted" or the reason), "bodyBytes", "fields", "textBytes", "recentNonces"},
  // and "text" when the command changed the text.
  std::vector<nlohmann::json> logEntries() const;
  // The request log's path, for tests that look at its bytes rather than its entries.
  std::string logFile() const { return dir_ + "/log.jsonl"; }
  // The device's text buffer after the last logged request: the text of the last entry that
  // has one; "" before any.
  std::string text() const;
  // Waits until at least n requests are logged; false on timeout.
  bool waitForLogEntries(std::size_t n, std::chrono::milliseconds timeout = kToolHangGuard) const;

  pid_t pid() const { return pid_; }  // -1 once stopped
  std::string output() const;  // standard output so far: the start line, then one per command
  std::string errorOutput() const;

  // SIGTERM, then waits. Returns the exit code (-1 if it did not exit normally). Idempotent;
  // the destructor calls it. A device that ended before, or exits with a failure, fails the
  // test.
  int stop();
  // Whether the device still runs (or how it ended) and its error output, for failure texts.
  std::string state();

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool wantControl_ = false;
  int controlPort_ = 0;
  int exitCode_ = -1;
  std::string endedBy_;  // how it ended, once reaped without being stopped

  // Reaps the device if it has ended on its own; true then.
  bool reapIfEnded();
};

}  // namespace tavelo::testing
