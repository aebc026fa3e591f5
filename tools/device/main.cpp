// tavelo-device: the phone's side of the command protocol as a real HTTP service, for trying
// the desktop program and for tests without a phone.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_service.h"
#include "options.h"
#include "verifying_key.h"

namespace {

using tavelo::device::DeviceService;

// Enough workers that racing requests of one client really run side by side.
constexpr std::size_t kWorkerThreads = 32;

int usageError(const std::string& problem) {
  std::cerr << "tavelo-device: " << problem << "\n" << tavelo::device::kDeviceUsage;
  return 2;
}

std::string hostForUrl(const std::string& host) {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

void route(httplib::Server& server, DeviceService& service) {
  const auto handler = [&service](const httplib::Request& req, httplib::Response& res) {
    const auto reply = service.handle(req.method, req.path, req.body);
    res.status = reply.status;
    if (!reply.body.empty()) res.set_content(reply.body, "text/plain; charset=utf-8");
  };
  // One handler for everything, so unknown paths and wrong methods get our own replies.
  server.Post(".*", handler);
  server.Get(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
}

}  // namespace

int main(int argc, char** argv) {
  auto options =
      tavelo::device::parseDeviceOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.ok()) return usageError(options.error().message());
  if (options->help) {
    std::cout << tavelo::device::kDeviceUsage;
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
      std::perror(("tavelo-device: " + *options->logFile).c_str());
      return 1;
    }
  }

  // Signals are taken by one thread with sigwait, where stopping the server is safe; every
  // thread started after this inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the service

  DeviceService service(std::move(*key), stdout, log.get(), options->randomDelayMs);
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  route(server, service);

  int port = options->port;
  const bool bound = port == 0 ? (port = server.bind_to_any_port(options->host)) > 0
                               : server.bind_to_port(options->host, port);
  if (!bound) {
    std::cerr << "tavelo-device: cannot listen on " << hostForUrl(options->host) << ":"
              << options->port << "\n";
    return 1;
  }
  std::printf("tavelo-device listening on http://%s:%d\n", hostForUrl(options->host).c_str(), port);
  std::fflush(stdout);

  std::thread stopper([&server, stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    // stop() does nothing before the accept loop runs, and a signal may come right after
    // the start line; wait for the loop so that no signal is lost.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
  });
  const bool served = server.listen_after_bind();
  if (!served) {
    std::cerr << "tavelo-device: the server stopped unexpectedly\n";
    stopper.detach();
    return 1;
  }
  stopper.join();
  return 0;
}
