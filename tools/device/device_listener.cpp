#include "device_listener.h"

#include <sys/socket.h>

namespace tavelo::device {

DeviceListener::DeviceListener(DeviceService& service, std::string host, std::size_t maxConnections)
    : service_(service), host_(std::move(host)), maxConnections_(maxConnections) {}

DeviceListener::~DeviceListener() {
  close();
}

Error DeviceListener::open(int port) {
  std::lock_guard lock(mu_);
  auto socket = PortSocket::open(host_, port);
  if (!socket.ok()) return socket.error();
  socket_.emplace(std::move(*socket));
  return startDaemon(mode_);
}

Error DeviceListener::startDaemon(const FaultMode& mode) {
  if (Error err = socket_->listen(SOMAXCONN)) return err;
  auto fd = socket_->duplicate();
  if (!fd.ok()) return fd.error();
  auto daemon = DeviceDaemon::start(service_, *fd, mode, maxConnections_);
  if (!daemon.ok()) return daemon.error();
  daemon_ = std::move(*daemon);
  return {};
}

Error DeviceListener::setMode(const FaultMode& mode) {
  std::lock_guard lock(mu_);
  if (!socket_) return fail("not listening");
  mode_ = mode;
  if (daemon_ && servedByDaemon(mode)) {
    daemon_->setMode(mode);
    return {};
  }
  daemon_.reset();  // stops it, letting requests read in full finish
  unanswered_.reset();
  // The stopped daemon took what waited in the accept queue, and in the unanswered mode only
  // our own connection waits there: the queue is dropped and the port refuses.
  if (Error err = socket_->stopListening()) return err;
  if (servedByDaemon(mode)) return startDaemon(mode);
  if (mode.kind == FaultMode::Kind::Unanswered) {
    unanswered_ = std::make_unique<FullAcceptQueue>();
    return unanswered_->fill(*socket_, host_);
  }
  return {};  // refuse
}

FaultMode DeviceListener::mode() const {
  std::lock_guard lock(mu_);
  return mode_;
}

void DeviceListener::close() {
  std::lock_guard lock(mu_);
  daemon_.reset();
  unanswered_.reset();
  socket_.reset();
}

}  // namespace tavelo::device
