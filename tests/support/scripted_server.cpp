/*
 * Serves one request per connection, each on a thread of its own. acceptLoop hands every accepted
 * socket to serve, which reads head and body, records the request under mu_ and then runs the
 * responder; the socket is closed when serve returns. Because recording comes first, a client that
 * has seen a reply can find its request in requests(). The static factories build responders that
 * keep their own copies of the text to send. stop_ is set by the destructor and is what ends the
 * waiting loops.
 */
#include "support/scripted_server.h"
#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>

namespace tavelo::testing {
namespace {

std::string lower(std::string s) {
  // tolower is undefined for negative values, so bytes above 0x7F must arrive as unsigned char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Waits in steps of 50 ms so that stop is noticed soon. A closed connection counts as readable
// too; the recv that follows then returns 0.
bool waitReadable(int fd, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, 50);
    if (r > 0) return true;
    if (r < 0) return false;
  }
  return false;
}

}  // namespace

// Only the stored names are lowered, so lowerName must be lower case already. The first match
// wins, and a missing header looks like an empty one; headerCount tells them apart.
std::string RecordedRequest::header(const std::string& lowerName) const {
  for (const auto& [k, v] : headers) {
    if (lower(k) == lowerName) return v;
  }
  return {};
}

int RecordedRequest::headerCount(const std::string& lowerName) const {
  return static_cast<int>(std::count_if(
      headers.begin(), headers.end(), [&](const auto& h) { return lower(h.first) == lowerName; }));
}

ScriptedServer::ScriptedServer(Responder responder) : responder_(std::move(responder)) {
  // The socket listens before the thread starts, so a client may connect as soon as the
  // constructor returns and waits in the backlog.
  listenFd_ = listenLoopback(64);
  port_ = boundPort(listenFd_);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
  stop_ = true;
  // Once the accepting thread has ended no worker can be added, so the list taken below is
  // complete.
  acceptThread_.join();
  ::close(listenFd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    // The workers are joined outside the lock, since serve takes mu_ to record its request and a
    // join under the lock could wait forever.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

std::vector<RecordedRequest> ScriptedServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void ScriptedServer::acceptLoop() {
  while (waitReadable(listenFd_, stop_)) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    workers_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void ScriptedServer::serve(int fd) {
  std::string data;
  char buf[8192];
  std::size_t headEnd;
  // The search covers all data again, because the blank line may be split between two reads.
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    if (!waitReadable(fd, stop_)) return;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    data.append(buf, static_cast<std::size_t>(n));
  }
  RecordedRequest req;
  const std::string head = data.substr(0, headEnd);
  std::size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const auto sp1 = requestLine.find(' ');
  // For "POST /insert HTTP/1.1" the spaces are at 4 and 12, so the method is the first 4
  // characters and the target the 7 from index 5.
  const auto sp2 = requestLine.find(' ', sp1 + 1);
  req.method = requestLine.substr(0, sp1);
  req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  // lineEnd is where the previous line ended, and 2 skips its CRLF. The last header has no CRLF
  // within head, so find gives npos, the line runs to the end and the loop stops.
  while (lineEnd != std::string::npos && lineEnd < head.size()) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line =
        head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    // A value of spaces only gives npos here, and erase then empties it.
    value.erase(0, value.find_first_not_of(' '));
    req.headers.emplace_back(line.substr(0, colon), value);
  }
  // Without the header strtoul reads an empty string and gives 0, so no body is waited for.
  const std::size_t length = std::strtoul(req.header("content-length").c_str(), nullptr, 10);
  // The reads for the head may already have brought part of the body, which starts after the 4
  // bytes of the blank line.
  req.body = data.substr(headEnd + 4);
  while (req.body.size() < length) {
    if (!waitReadable(fd, stop_)) return;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A client that leaves before its whole body has arrived is neither recorded nor answered.
    if (n <= 0) return;
    req.body.append(buf, static_cast<std::size_t>(n));
  }
  {
    // The lock ends before the responder runs: some responders last until stop, and would
    // otherwise block requests() and the other workers.
    std::lock_guard lock(mu_);
    requests_.push_back(req);
  }
  responder_(req, fd, stop_);
}

void ScriptedServer::sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only a part, so the rest is offered again. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

ScriptedServer::Responder ScriptedServer::reply(std::string raw) {
  return [raw](const RecordedRequest&, int fd, const std::atomic<bool>&) { sendAll(fd, raw); };
}

ScriptedServer::Responder ScriptedServer::endlessBody(std::string head) {
  return [head](const RecordedRequest&, int fd, const std::atomic<bool>& stop) {
    sendAll(fd, head);
    const std::string chunk(4096, 'x');
    while (!stop) {
      if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) return;
    }
  };
}

ScriptedServer::Responder ScriptedServer::bodyFor(std::string head, std::chrono::milliseconds span,
                                                  std::shared_ptr<StreamEnd> end) {
  // The worker's copy of end keeps the StreamEnd alive even if the test drops its own. Each run
  // sets at most one flag, and none when stop comes first.
  return [head, span, end](const RecordedRequest&, int fd, const std::atomic<bool>& stop) {
    const auto until = std::chrono::steady_clock::now() + span;
    sendAll(fd, head);
    const std::string chunk(4096, 'x');
    while (!stop) {
      if (std::chrono::steady_clock::now() >= until) {
        end->spanOver = true;
        return;
      }
      // Never blocked in send, so that the span and stop are seen even while the client
      // reads nothing. A client that has gone away resets the connection: send fails.
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
          errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        end->clientLeft = true;
        return;
      }
    }
  };
}

ScriptedServer::Responder ScriptedServer::neverAnswer() {
  return [](const RecordedRequest&, int, const std::atomic<bool>& stop) {
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
}

ScriptedServer::Responder ScriptedServer::headThenSilence(std::string head) {
  return [head](const RecordedRequest&, int fd, const std::atomic<bool>& stop) {
    sendAll(fd, head);
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
}

ScriptedServer::Responder ScriptedServer::closeWithoutReply() {
  return [](const RecordedRequest&, int, const std::atomic<bool>&) {};
}

}  // namespace tavelo::testing
