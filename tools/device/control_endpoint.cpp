/*
 * Serves GET and POST on /fault through a libmicrohttpd daemon that open() starts and close()
 * stops. For each request onRequest() gathers the body in a string kept as the request context,
 * then answer() turns method, path and body into a call on the listener and a status;
 * onCompleted() frees the string. The listener is held by reference, so it must outlive the
 * endpoint.
 */
#include "control_endpoint.h"

#include <unistd.h>

#include <cstring>

#include "http_reply.h"
#include "tcp_socket.h"

namespace tavelo::device {
namespace {

// A mode name is a few bytes.
constexpr std::size_t kMaxBody = 256;

Reply answer(DeviceListener& listener, const std::string& method, const std::string& path,
             const std::string& body) {
  if (path != "/fault") return {404, "not found\n"};
  if (method == MHD_HTTP_METHOD_GET) return {200, faultModeName(listener.mode()) + "\n"};
  if (method != MHD_HTTP_METHOD_POST) return {405, "method not allowed\n"};
  // A name that does not parse ends in 400 before setMode() is called, so the mode in force stays.
  auto mode = parseFaultMode(body);
  if (!mode.ok()) return {400, mode.error().message() + "\n"};
  if (Error err = listener.setMode(*mode)) return {400, err.message() + "\n"};
  return {200, faultModeName(*mode) + "\n"};
}

}  // namespace

bool isLoopbackHost(const std::string& host) {
  return host == "::1" || host.starts_with("127.");  // the options allow numeric hosts only
}

ControlEndpoint::~ControlEndpoint() {
  close();
}

Result<int> ControlEndpoint::open(const std::string& host, int port) {
  if (!isLoopbackHost(host)) return fail("--control 只能用本机回环地址：" + host);
  auto fd = listenTcp(host, port);
  if (!fd.ok()) return fd.error();
  const int bound = localPort(*fd);
  // Two threads: a GET is answered while a switch waits for the device's requests to finish.
  daemon_ = MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD, 0, nullptr, nullptr, &onRequest, this,
                             MHD_OPTION_LISTEN_SOCKET, *fd, MHD_OPTION_THREAD_POOL_SIZE, 2u,
                             MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, nullptr, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    ::close(*fd);
    return fail("无法启动它的 HTTP 服务");
  }
  return bound;
}

void ControlEndpoint::close() {
  // Stopping joins the library's threads, so no handler uses listener_ afterwards; the null
  // pointer then makes a second call do nothing.
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
}

MHD_Result ControlEndpoint::onRequest(void* cls, MHD_Connection* connection, const char* url,
                                      const char* method, const char*, const char* uploadData,
                                      std::size_t* uploadDataSize, void** requestContext) {
  auto* body = static_cast<std::string*>(*requestContext);
  if (body == nullptr) {
    *requestContext = new std::string;
    // The first call brings only the head; returning without a reply makes the library read on.
    return MHD_YES;
  }
  if (*uploadDataSize > 0) {
    // A body of 256 bytes passes; one of 257 closes the connection without a reply.
    if (body->size() + *uploadDataSize > kMaxBody) return MHD_NO;
    body->append(uploadData, *uploadDataSize);
    *uploadDataSize = 0;
    return MHD_YES;
  }
  auto* self = static_cast<ControlEndpoint*>(cls);
  // Reached once the body is complete, or on the second call when there is none.
  return queueReply(connection, answer(self->listener_, method, url, *body));
}

void ControlEndpoint::onCompleted(void*, MHD_Connection*, void** requestContext,
                                  MHD_RequestTerminationCode) {
  delete static_cast<std::string*>(*requestContext);
  *requestContext = nullptr;
}

}  // namespace tavelo::device
