#include "device_listener.h"

#include <unistd.h>

#include "tcp_socket.h"

namespace tavelo::device {

DeviceListener::DeviceListener(DeviceService& service, std::string host, std::size_t maxConnections)
    : service_(service), host_(std::move(host)), maxConnections_(maxConnections) {}

DeviceListener::~DeviceListener() {
  close();
}

Error DeviceListener::open(int port) {
  std::lock_guard lock(mu_);
  auto listening = bindTcp(host_, port, /*listening=*/true);
  if (!listening.ok()) return listening.error();
  port_ = localPort(*listening);
  auto reserved = bindTcp(host_, port_, /*listening=*/false);
  if (!reserved.ok()) {
    ::close(*listening);
    return reserved.error();
  }
  reservedFd_ = *reserved;
  auto daemon = DeviceDaemon::start(service_, *listening, mode_, maxConnections_);
  if (!daemon.ok()) return daemon.error();
  daemon_ = std::move(*daemon);
  return {};
}

Error DeviceListener::startDaemon(const FaultMode& mode) {
  auto listening = bindTcp(host_, port_, /*listening=*/true);
  if (!listening.ok()) return listening.error();
  auto daemon = DeviceDaemon::start(service_, *listening, mode, maxConnections_);
  if (!daemon.ok()) return daemon.error();
  daemon_ = std::move(*daemon);
  return {};
}

Error DeviceListener::setMode(const FaultMode& mode) {
  std::lock_guard lock(mu_);
  if (reservedFd_ < 0) return fail("not listening");
  mode_ = mode;
  if (daemon_ && servedByDaemon(mode)) {
    daemon_->setMode(mode);
    return {};
  }
  daemon_.reset();  // stops it, letting requests read in full finish
  unanswered_.reset();
  if (servedByDaemon(mode)) return startDaemon(mode);
  if (mode.kind == FaultMode::Kind::Unanswered) {
    unanswered_ = std::make_unique<UnansweredListener>();
    return unanswered_->open(host_, port_);
  }
  return {};  // refuse: only the reserved socket holds the port
}

FaultMode DeviceListener::mode() const {
  std::lock_guard lock(mu_);
  return mode_;
}

void DeviceListener::close() {
  std::lock_guard lock(mu_);
  daemon_.reset();
  unanswered_.reset();
  if (reservedFd_ >= 0) ::close(reservedFd_);
  reservedFd_ = -1;
}

}  // namespace tavelo::device
