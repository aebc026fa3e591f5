// The phone's side of the command protocol, apart from HTTP: checks each request, applies
// accepted commands to one text buffer, prints the buffer and writes the request log.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "nonce_cache.h"
#include "platform/crypto.h"
#include "text_buffer.h"

namespace tavelo::device {

struct Reply {
  int status;
  std::string body;  // a short reason; empty when accepted
};

class DeviceService {
 public:
  // out receives one line per accepted command; log (may be null) one JSON line per request:
  // its request line, reason and sizes, the nonces still remembered, and the whole text only
  // after a command changed it, so that refused requests cannot grow the log by the text.
  DeviceService(crypto::P256PublicKey key, std::FILE* out, std::FILE* log, int randomDelayMs);

  // Safe to call from many threads at once.
  Reply handle(std::string_view method, std::string_view path, std::string_view body);
  // A simulated fault: logs the request and answers status with the body "simulated fault",
  // applying nothing.
  Reply answerWithoutApplying(std::string_view method, std::string_view path, std::string_view body,
                              int status);

 private:
  struct Request {
    std::string_view method, path, body;
  };

  Reply reject(const Request& request, Reply reply, const nlohmann::json& fields);
  // Callers hold mu_, so log lines follow the order in which the buffer changed.
  void logLocked(const Request& request, const Reply& reply, const nlohmann::json& fields,
                 bool textChanged);
  void randomPause() const;

  crypto::P256PublicKey key_;  // loaded once, shared by the handler threads
  std::FILE* out_;
  std::FILE* log_;
  int randomDelayMs_;

  std::mutex mu_;  // guards everything below and the order of output lines
  TextBuffer buffer_;
  NonceCache nonces_;
};

}  // namespace tavelo::device
