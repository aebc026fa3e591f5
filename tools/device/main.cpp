// tavelo-device: the phone's side of the command protocol as a real HTTP service, for trying
// the desktop program and for tests without a phone. With --control it can also go away on
// demand (fault modes, see fault_mode.h).
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control_endpoint.h"
#include "device_listener.h"
#include "device_service.h"
#include "fault_mode.h"
#include "options.h"
#include "verifying_key.h"

namespace {

using tavelo::device::DeviceService;

void printUsage(std::ostream& out) {
  out << tavelo::device::kDeviceUsage << tavelo::device::kFaultModeHelp;
}

int usageError(const std::string& problem) {
  std::cerr << "tavelo-device: " << problem << "\n";
  printUsage(std::cerr);
  return 2;
}

std::string hostForUrl(const std::string& host) {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

// Connections the device holds at once, so that a thousand idle or trickling clients leave
// room for the real one.
constexpr std::size_t kWantedConnections = 4000;
// Descriptors besides connections: listening sockets, the log, the library's epoll and
// wake-up descriptors per thread.
constexpr std::size_t kOtherDescriptors = 128;

// Raises the soft limit on open files as far as the connections need and the hard limit
// allows; returns how many connections fit.
std::size_t raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
  const rlim_t wanted = kWantedConnections + kOtherDescriptors;
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur >= wanted) return kWantedConnections;
  return limit.rlim_cur > 2 * kOtherDescriptors ? limit.rlim_cur - kOtherDescriptors
                                                : kOtherDescriptors;
}

}  // namespace

int main(int argc, char** argv) {
  auto options =
      tavelo::device::parseDeviceOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.ok()) return usageError(options.error().message());
  if (options->help) {
    printUsage(std::cout);
    return 0;
  }

  auto point = tavelo::device::loadVerifyingKey(options->publicKeyFile);
  auto key = point.ok() ? tavelo::crypto::P256PublicKey::fromPoint(*point)
                        : tavelo::Result<tavelo::crypto::P256PublicKey>(point.error());
  if (!key.ok()) {
    std::cerr << "tavelo-device: " << key.error().message() << "\n";
    return 1;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(nullptr, std::fclose);
  if (options->logFile) {
    log.reset(std::fopen(options->logFile->c_str(), "a"));
    if (!log) {
      std::cerr << "tavelo-device: 无法打开日志文件 " << *options->logFile << "："
                << std::strerror(errno) << "\n";
      return 1;
    }
  }

  // Signals are taken by this thread with sigwait, where stopping the listeners is safe;
  // every thread started after this inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the service

  DeviceService service(std::move(*key), stdout, log.get(), options->randomDelayMs);
  tavelo::device::DeviceListener listener(service, options->host, raiseDescriptorLimit());
  if (const tavelo::Error err = listener.open(options->port)) {
    std::cerr << "tavelo-device: 无法在 " << hostForUrl(options->host) << ":" << options->port
              << " 上监听：" << err.message() << "\n";
    return 1;
  }
  // Both ports are taken before either is announced: a script that waits for the lines never
  // sees a device whose fault switch is missing.
  std::optional<tavelo::device::ControlEndpoint> control;
  int controlPort = 0;
  if (options->controlHost) {
    control.emplace(listener);
    auto port = control->open(*options->controlHost, options->controlPort);
    if (!port.ok()) {
      std::cerr << "tavelo-device: 无法在 " << hostForUrl(*options->controlHost) << ":"
                << options->controlPort << " 上提供故障开关：" << port.error().message() << "\n";
      return 1;
    }
    controlPort = *port;
  }
  std::printf("tavelo-device listening on http://%s:%d\n", hostForUrl(options->host).c_str(),
              listener.port());
  if (control) {
    std::printf("tavelo-device control on http://%s:%d\n",
                hostForUrl(*options->controlHost).c_str(), controlPort);
  }
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stopSignals, &sig);
  if (control) control->close();
  listener.close();
  return 0;
}
