// One HTTP request on a new connection with a total time limit. libcurl on every platform.
#pragma once

#include <string>

#include "core/result.h"

namespace tavelo::platform {

struct HttpRequest {
  std::string method;
  std::string url;
  std::string contentType;
  std::string body;
  long timeoutMs = 5000;            // connect, send, wait and read together
  std::size_t maxErrorBody = 1024;  // bytes of a non-2xx body that are kept
};

struct HttpReply {
  long status = 0;
  std::string statusText;  // "404 Not Found": the code and the reason phrase as sent
  std::string body;        // empty for 2xx (never read), else at most maxErrorBody bytes
};

// A transport failure, a rejected URL or the time limit gives the client's error text.
Result<HttpReply> httpRequest(const HttpRequest& request);

}  // namespace tavelo::platform
