#include "device_daemon.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "http_reply.h"
#include "request_limits.h"

namespace tavelo::device {
namespace {

// Enough threads that a handler sleeping for --random-delay-ms leaves the others serving.
constexpr unsigned kThreads = 16;
// Bounds what one connection's request head may take: a flood of header lines ends with the
// library's own error reply and a closed connection. Bodies do not count against it; they
// are handed over in pieces and kept by the handler, at most kMaxBodyBytes.
constexpr std::size_t kConnectionMemory = 16 * 1024;
// The library's own time-out for a connection that sends nothing, in whole seconds: an
// idle keep-alive connection closes after it. A handler that takes longer still answers.
constexpr unsigned kIdleSeconds = 2;
// A head must be in this soon after connecting; no connection lives longer than the
// lifetime, which is above the desktop's 5 s limit for a whole command.
constexpr ConnectionLimits kLimits{std::chrono::seconds(2), std::chrono::seconds(8),
                                   std::chrono::seconds(10)};
// How long a mode switch or stop waits for connections to end (a request being read or
// handled, --random-delay-ms included, or an idle one's time-out).
constexpr auto kFinishBound = std::chrono::seconds(5);

MHD_Result collectHead(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto& head = *static_cast<RequestHead*>(cls);
  if (::strcasecmp(key, MHD_HTTP_HEADER_CONTENT_ENCODING) == 0) {
    head.contentEncodings.emplace_back(value != nullptr ? value : "");
  } else if (::strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) {
    head.contentLengths.emplace_back(value != nullptr ? value : "");
  } else if (::strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) {
    head.transferEncoding = true;
  }
  return MHD_YES;
}

// Hands the connections waiting in the accept queue of a listening socket that the library no
// longer accepts from (a client may have sent a whole request on one) to the library, which
// would otherwise never answer them. Returns how many were.
std::size_t handOverAcceptQueue(MHD_Daemon* daemon, MHD_socket listening) {
  if (listening == MHD_INVALID_SOCKET) return 0;
  ::fcntl(listening, F_SETFL, ::fcntl(listening, F_GETFL) | O_NONBLOCK);
  std::size_t handed = 0;
  for (;;) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int fd = ::accept4(listening, reinterpret_cast<sockaddr*>(&addr), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    // The library closes the socket itself when it cannot take it.
    if (MHD_add_connection(daemon, fd, reinterpret_cast<sockaddr*>(&addr), len) == MHD_YES) {
      ++handed;
    }
  }
  return handed;
}

}  // namespace

struct DeviceDaemon::Request {
  std::string method, path, body;
  bool answered = false;  // refused by its head; the body is never read
  bool hung = false;      // suspended by the hang fault; closed once woken
};

bool servedByDaemon(const FaultMode& mode) {
  return mode.kind != FaultMode::Kind::Refuse && mode.kind != FaultMode::Kind::Unanswered;
}

DeviceDaemon::DeviceDaemon(DeviceService& service, const FaultMode& mode)
    : service_(service), mode_(mode), registry_(kLimits) {}

Result<std::unique_ptr<DeviceDaemon>> DeviceDaemon::start(DeviceService& service, int listenFd,
                                                          const FaultMode& mode,
                                                          std::size_t maxConnections) {
  std::unique_ptr<DeviceDaemon> self(new DeviceDaemon(service, mode));
  // poll, not epoll: with epoll and a thread pool, MHD_quiesce_daemon aborts the process when
  // a worker takes the listening socket out of its epoll set at the same moment (the library
  // then finds it gone).
  self->daemon_ = MHD_start_daemon(
      MHD_USE_POLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, &acceptPolicy, self.get(),
      &onRequest, self.get(), MHD_OPTION_LISTEN_SOCKET, listenFd, MHD_OPTION_THREAD_POOL_SIZE,
      kThreads, MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(maxConnections),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT,
      kIdleSeconds, MHD_OPTION_NOTIFY_CONNECTION, &ConnectionRegistry::notify, &self->registry_,
      MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, self.get(), MHD_OPTION_END);
  if (self->daemon_ == nullptr) {
    ::close(listenFd);
    return fail("the HTTP library did not start");
  }
  return self;
}

DeviceDaemon::~DeviceDaemon() {
  stop();
}

void DeviceDaemon::setMode(const FaultMode& mode) {
  mode_ = mode;
  // A connection never hangs into another mode: it is woken and closed now.
  registry_.endHangs(kFinishBound);
  registry_.allowHangs();
}

void DeviceDaemon::stop() {
  if (daemon_ == nullptr) return;
  // From here on the library accepts no more. Its descriptor of the listening socket is
  // closed only once the daemon has stopped: until then the library's threads may still
  // watch it (its documentation says so), and a closed number could meanwhile name another
  // file. The socket itself, and the port, stay with the device's listener.
  const MHD_socket listening = MHD_quiesce_daemon(daemon_);
  const std::size_t opened = registry_.openedSoFar();
  const std::size_t handedOver = handOverAcceptQueue(daemon_, listening);
  // The library must not stop with a suspended connection; woken ones close themselves.
  registry_.endHangs(kFinishBound);
  // Requests being read or handled finish; idle connections end after the idle time-out.
  registry_.waitUntilAllClosed(opened + handedOver, kFinishBound);
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  if (listening != MHD_INVALID_SOCKET) ::close(listening);
}

MHD_Result DeviceDaemon::acceptPolicy(void* cls, const sockaddr*, socklen_t) {
  auto* self = static_cast<DeviceDaemon*>(cls);
  return self->mode_.load().kind == FaultMode::Kind::CloseBeforeRead ? MHD_NO : MHD_YES;
}

MHD_Result DeviceDaemon::onRequest(void* cls, MHD_Connection* connection, const char* url,
                                   const char* method, const char*, const char* uploadData,
                                   std::size_t* uploadDataSize, void** requestContext) {
  auto* self = static_cast<DeviceDaemon*>(cls);
  auto* request = static_cast<Request*>(*requestContext);
  if (request == nullptr) return self->begin(connection, url, method, requestContext);
  if (request->hung) return MHD_NO;  // woken: close without a reply
  if (*uploadDataSize > 0) {
    // Content-Length was checked, so this only guards against a library that hands more.
    if (request->body.size() + *uploadDataSize > kMaxBodyBytes) return MHD_NO;
    request->body.append(uploadData, *uploadDataSize);
    *uploadDataSize = 0;
    return MHD_YES;
  }
  if (request->answered) return MHD_YES;
  return self->finish(connection, *request);
}

// The head is in; the body, if any, is not read yet.
MHD_Result DeviceDaemon::begin(MHD_Connection* connection, const char* url, const char* method,
                               void** requestContext) {
  registry_.headArrived(connection);
  auto* request = new Request{method, url, {}};
  *requestContext = request;
  if (mode_.load().kind == FaultMode::Kind::CloseBeforeRead) return MHD_NO;
  RequestHead head;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &collectHead, &head);
  if (const auto reply = refuseByHead(head)) {
    // Queued before the body is read: the library then reads none of it (nor answers
    // Expect: 100-continue) and closes the connection after the reply.
    request->answered = true;
    return queueReply(connection, *reply);
  }
  return MHD_YES;
}

// The whole body is in.
MHD_Result DeviceDaemon::finish(MHD_Connection* connection, Request& request) {
  const FaultMode mode = mode_.load();
  switch (mode.kind) {
    case FaultMode::Kind::Status:
      return queueReply(connection, service_.answerWithoutApplying(request.method, request.path,
                                                                   request.body, mode.status));
    case FaultMode::Kind::HangAfterApply:
      (void)service_.handle(request.method, request.path, request.body);
      // When hangs are over (a switch or stop under way), it closes at once instead.
      request.hung = registry_.hang(connection);
      return request.hung ? MHD_YES : MHD_NO;
    case FaultMode::Kind::CloseAfterApply:
      (void)service_.handle(request.method, request.path, request.body);
      return MHD_NO;  // the library closes the connection without a reply
    case FaultMode::Kind::CloseBeforeRead:
      return MHD_NO;
    default:
      return queueReply(connection, service_.handle(request.method, request.path, request.body));
  }
}

void DeviceDaemon::onCompleted(void*, MHD_Connection*, void** requestContext,
                               MHD_RequestTerminationCode) {
  delete static_cast<Request*>(*requestContext);
  *requestContext = nullptr;
}

}  // namespace tavelo::device
