// A D-Bus session bus of a test's own, for the tests of one program per session.
#pragma once

#include <signal.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "keyboard_window.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"

namespace tavelo::testing {

// A session bus of the test's own; DBUS_SESSION_BUS_ADDRESS names it while the object lives.
class SessionBusOfItsOwn {
 public:
  SessionBusOfItsOwn() {
    dir_ = makeTempDir("tavelo-bus");
    pid_ = spawnTool({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
                     dir_ + "/address", dir_ + "/stderr");
    if (pid_ <= 0) return;
    waitUntil([&] { return readWholeFile(dir_ + "/address").find('\n') != std::string::npos; });
    const std::string out = readWholeFile(dir_ + "/address");
    address_ = out.substr(0, out.find('\n'));
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~SessionBusOfItsOwn() {
    if (previous_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      waitForExit(pid_, kHangGuard);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  SessionBusOfItsOwn(const SessionBusOfItsOwn&) = delete;
  SessionBusOfItsOwn& operator=(const SessionBusOfItsOwn&) = delete;
  bool started() const { return !address_.empty(); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  std::string address_;
  std::optional<std::string> previous_;
};

}  // namespace tavelo::testing
