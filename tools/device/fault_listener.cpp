/*
 * Accepts TCP connections on one thread and serves a single request on each in a worker thread,
 * ending it the way the fault mode asks. open() starts the accept loop; a worker reads the
 * request, hands it to the shared DeviceService, then answers, waits or simply returns. The loop
 * and the workers share the open descriptors and the worker list under mu_. stop() ends the loop
 * first, then shuts down the remaining connections and joins their threads.
 */
#include "fault_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "tcp_socket.h"

namespace tavelo::device {
namespace {

struct RawRequest {
  std::string method, path, body;
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool readMore(int fd, std::string& data) {
  char buf[8192];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  if (n <= 0) return false;
  data.append(buf, static_cast<std::size_t>(n));
  return true;
}

// Empty when the client goes away (or the listener stops) before the request is in.
std::optional<RawRequest> readRequest(int fd) {
  std::string data;
  std::size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    if (!readMore(fd, data)) return std::nullopt;
  }
  RawRequest req;
  const std::string head = data.substr(0, headEnd);
  // A head with no header lines has no line break; npos is the largest value, so min picks the
  // whole head.
  const std::size_t lineEnd = std::min(head.find("\r\n"), head.size());
  const std::string requestLine = head.substr(0, lineEnd);
  const auto sp1 = requestLine.find(' ');
  // Starting at npos finds nothing, whereas npos + 1 would wrap to 0 and search from the front.
  const auto sp2 = requestLine.find(' ', sp1 == std::string::npos ? sp1 : sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return std::nullopt;
  req.method = requestLine.substr(0, sp1);
  req.path = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);

  std::size_t length = 0;
  const std::string lowerHead = lower(head);
  // Lowering keeps every position, so at fits head too. The leading line break ties the match to
  // the start of a header line, and 17 is the length of the search text; strtoul skips the blanks
  // that follow.
  if (const auto at = lowerHead.find("\r\ncontent-length:"); at != std::string::npos) {
    length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
  }
  // The reads for the head may already have brought in part or all of the body.
  req.body = data.substr(headEnd + 4);
  while (req.body.size() < length) {
    if (!readMore(fd, req.body)) return std::nullopt;
  }
  req.body.resize(length);
  return req;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Simulated Fault";
  }
}

// send() may take only part of the data, so the rest is tried again. A client that has left ends
// the loop, and MSG_NOSIGNAL keeps that from raising SIGPIPE.
void sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Returns once the client has closed its side (after its own time limit) or the listener
// stops, which shuts the socket down.
void waitForClientToLeave(int fd) {
  std::string ignored;
  for (;;) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
    if (!readMore(fd, ignored)) return;
    ignored.clear();
  }
}

}  // namespace

FaultListener::FaultListener(DeviceService& service, FaultMode mode)
    : service_(service), mode_(mode) {}

FaultListener::~FaultListener() {
  stop();
}

Error FaultListener::open(const std::string& host, int port) {
  auto fd = bindTcp(host, port, /*listening=*/true);
  if (!fd.ok()) return fd.error();
  listenFd_ = *fd;
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return {};
}

void FaultListener::stop() {
  if (listenFd_ < 0) return;
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);  // wakes accept()
  // Once the accept loop has ended, no connection or worker can be added, and the descriptor can
  // be closed without accept4() still using its number.
  acceptThread_.join();
  ::close(listenFd_);
  listenFd_ = -1;
  // The workers are joined outside the lock: each one takes mu_ to remove its descriptor, so
  // joining under it would deadlock.
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mu_);
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.thread.join();
}

void FaultListener::acceptLoop() {
  while (!stopping_) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // shut down by stop()
    }
    if (mode_.kind == FaultMode::Kind::CloseBeforeRead) {
      ::close(fd);
      continue;
    }
    std::lock_guard lock(mu_);
    reapFinished();
    connections_.insert(fd);
    // Shared by the thread and its Worker entry, which moves when the vector grows or erases.
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, fd, done] {
                          serve(fd);
                          {
                            // Removed before the close: the system may reuse the number at once,
                            // and stop() must not shut down a stranger's descriptor.
                            std::lock_guard inner(mu_);
                            connections_.erase(fd);
                          }
                          ::close(fd);
                          *done = true;
                        }),
                        done});
  }
}

// Joining under mu_ cannot deadlock here, because a worker sets done after its last use of the
// lock.
void FaultListener::reapFinished() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (*it->done) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void FaultListener::serve(int fd) {
  const auto req = readRequest(fd);
  if (!req) return;
  switch (mode_.kind) {
    case FaultMode::Kind::Status: {
      const Reply reply = service_.answerWithoutApplying(req->path, req->body, mode_.status);
      sendAll(fd, "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) +
                      "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                      std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                      reply.body);
      return;
    }
    case FaultMode::Kind::HangAfterApply:
      (void)service_.handle(req->method, req->path, req->body);
      waitForClientToLeave(fd);
      return;
    case FaultMode::Kind::CloseAfterApply:
      (void)service_.handle(req->method, req->path, req->body);
      return;  // closed by the caller without a reply
    default:
      return;
  }
}

}  // namespace tavelo::device
