#include "control_endpoint.h"

#include <chrono>

namespace tavelo::device {

bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

ControlEndpoint::ControlEndpoint(DeviceListener& listener) : listener_(listener) {
  server_.new_task_queue = [] { return new httplib::ThreadPool(2); };
  server_.Post("/fault", [this](const httplib::Request& req, httplib::Response& res) {
    auto mode = parseFaultMode(req.body);
    Error err = mode.ok() ? listener_.setMode(*mode) : mode.error();
    res.status = err ? 400 : 200;
    res.set_content(err ? err.message() + "\n" : faultModeName(*mode) + "\n",
                    "text/plain; charset=utf-8");
  });
  server_.Get("/fault", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(faultModeName(listener_.mode()) + "\n", "text/plain; charset=utf-8");
  });
}

ControlEndpoint::~ControlEndpoint() {
  close();
}

Result<int> ControlEndpoint::open(const std::string& host, int port) {
  if (!isLoopbackHost(host)) return fail("--control 只能用本机回环地址：" + host);
  const int bound =
      port == 0 ? server_.bind_to_any_port(host) : (server_.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) return fail("无法在 " + host + ":" + std::to_string(port) + " 上提供故障开关");
  thread_ = std::thread([this] {
    (void)server_.listen_after_bind();
    ended_ = true;
  });
  return bound;
}

void ControlEndpoint::close() {
  if (!thread_.joinable()) return;
  while (!server_.is_running() && !ended_)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_.stop();
  thread_.join();
}

}  // namespace tavelo::device
