#include "device_listener.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>

#include "request_limits.h"
#include "tcp_socket.h"

namespace tavelo::device {
namespace {

// Enough workers that racing requests of one client really run side by side.
constexpr std::size_t kWorkerThreads = 32;
// Connections beyond the workers wait in the library's queue, up to this many; a connection
// ends after its lifetime whatever it is doing, so trickling clients hold workers only that
// long. A command on loopback takes milliseconds.
constexpr ConnectionLimits kConnectionLimits{64, std::chrono::seconds(8)};

void limitRequests(httplib::Server& server) {
  // Runs once the head is in and before the body is read (with Expect: 100-continue, before
  // the client sends it).
  const auto refuse = [](const httplib::Request& req, httplib::Response& res) {
    const auto reply = refuseByHead(req);
    if (!reply) return false;
    res.status = reply->status;
    res.set_content(reply->body, "text/plain; charset=utf-8");
    // The body was left unread, so this connection cannot carry another request.
    res.set_header("Connection", "close");
    return true;
  };
  server.set_pre_routing_handler([refuse](const httplib::Request& req, httplib::Response& res) {
    return refuse(req, res) ? httplib::Server::HandlerResponse::Handled
                            : httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_expect_100_continue_handler(
      [refuse](const httplib::Request& req, httplib::Response& res) {
        return refuse(req, res) ? res.status : 100;
      });
  server.set_payload_max_length(kMaxBodyBytes);  // a second line behind the head check
  server.set_read_timeout(std::chrono::seconds(5));
  server.set_write_timeout(std::chrono::seconds(5));
  server.set_keep_alive_timeout(2);
  server.set_keep_alive_max_count(20);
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

DeviceListener::DeviceListener(DeviceService& service, std::string host)
    : service_(service), host_(std::move(host)) {}

DeviceListener::~DeviceListener() {
  close();
}

Error DeviceListener::open(int port) {
  std::lock_guard lock(mu_);
  if (auto err = startHttp(port)) return err;
  auto reserved = bindTcp(host_, port_, /*listening=*/false);
  if (!reserved.ok()) return reserved.error();
  reservedFd_ = *reserved;
  return {};
}

Error DeviceListener::startHttp(int port) {
  http_ = std::make_unique<httplib::Server>();
  http_->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  limitRequests(*http_);
  route(*http_, service_);
  if (port == 0) {
    port_ = http_->bind_to_any_port(host_);
    if (port_ <= 0) return fail("cannot bind");
  } else if (!http_->bind_to_port(host_, port)) {
    return fail("cannot bind");
  } else {
    port_ = port;
  }
  stoppingHttp_ = false;
  watchdog_ = std::make_unique<ConnectionWatchdog>(port_, kConnectionLimits);
  httpThread_ = std::thread([this, server = http_.get()] {
    if (!server->listen_after_bind() && !stoppingHttp_) {
      std::cerr << "tavelo-device: 服务意外停止\n";
      failed_ = true;
      ::kill(::getpid(), SIGTERM);
    }
  });
  return {};
}

void DeviceListener::stopCurrent() {
  if (http_) {
    stoppingHttp_ = true;
    // stop() does nothing before the accept loop runs; the socket listens already, so wait
    // for the loop rather than lose the stop.
    while (!http_->is_running() && !failed_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    http_->stop();
    httpThread_.join();
    http_.reset();
    watchdog_.reset();
  }
  faults_.reset();  // stops it
  unanswered_.reset();
}

Error DeviceListener::setMode(const FaultMode& mode) {
  std::lock_guard lock(mu_);
  if (reservedFd_ < 0) return fail("not listening");
  stopCurrent();
  mode_ = mode;
  switch (mode.kind) {
    case FaultMode::Kind::None:
      return startHttp(port_);
    case FaultMode::Kind::Refuse:
      return {};
    case FaultMode::Kind::Unanswered:
      unanswered_ = std::make_unique<UnansweredListener>();
      return unanswered_->open(host_, port_);
    default: {
      faults_ = std::make_unique<FaultListener>(service_, mode);
      return faults_->open(host_, port_);
    }
  }
}

FaultMode DeviceListener::mode() const {
  std::lock_guard lock(mu_);
  return mode_;
}

void DeviceListener::close() {
  std::lock_guard lock(mu_);
  stopCurrent();
  if (reservedFd_ >= 0) ::close(reservedFd_);
  reservedFd_ = -1;
}

}  // namespace tavelo::device
