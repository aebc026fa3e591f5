// A real loopback HTTP/1.1 server whose replies are scripted byte for byte, for the cases a
// well-behaved server library will not produce: odd reason phrases, huge or endless bodies,
// a server that never answers, redirects.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavelo::testing {

// What a reply streamed for a while saw first: the client going away, or the end of its span.
struct StreamEnd {
  std::atomic<bool> clientLeft{false};
  std::atomic<bool> spanOver{false};
  bool decided() const { return clientLeft || spanOver; }
};

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;
  std::string header(const std::string& lowerName) const;
  int headerCount(const std::string& lowerName) const;
};

class ScriptedServer {
 public:
  // Called once per request on the connection's thread; writes the reply with sendAll.
  using Responder =
      std::function<void(const RecordedRequest&, int fd, const std::atomic<bool>& stop)>;

  explicit ScriptedServer(Responder responder);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<RecordedRequest> requests() const;

  static Responder reply(std::string raw);
  // Sends the head of a reply and then body bytes until the client goes away or stop.
  static Responder endlessBody(std::string head);
  // Sends the head of a reply, then body bytes until the client goes away or span has passed
  // (the connection then closes), and records in end which came first.
  static Responder bodyFor(std::string head, std::chrono::milliseconds span,
                           std::shared_ptr<StreamEnd> end);
  static Responder neverAnswer();
  // Sends the head of a reply, then nothing more until stop.
  static Responder headThenSilence(std::string head);
  // Reads the whole request, then closes the connection without a reply.
  static Responder closeWithoutReply();
  static void sendAll(int fd, std::string_view data);

 private:
  void acceptLoop();
  void serve(int fd);

  Responder responder_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptThread_;
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> workers_;
};

}  // namespace tavelo::testing
