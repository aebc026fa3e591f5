// One HTTP request on a new connection with a total time limit. libcurl on every platform; each
// sending thread keeps one client handle for all its requests, and nothing else carries over.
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

// Whether the other side can have acted on the request, judged from what went over the wire.
enum class Delivery {
  Accepted,      // a 2xx reply
  NotDelivered,  // certainly not acted on: not sent, sent only in part, or a reply that is not 2xx
  Ambiguous,     // the whole request went out and no reply came: it may have been acted on
};

// Why the call ended.
enum class EndReason {
  HeadComplete,          // a 2xx status line and headers arrived; the body is not waited for
  ErrorStatus,           // a reply whose status is not 2xx
  NotSent,               // nothing went out: a rejected URL, or the request could not be made
  ConnectFailed,         // refused, unreachable or not resolved: nothing went out
  ConnectTimedOut,       // the limit passed while connecting: nothing went out
  PartialUpload,         // connected, but the body did not go out in full
  TimedOutAfterSending,  // the whole body went out and no reply head came within the limit
  ClosedAfterSending,    // the whole body went out, then the connection ended without a reply
};

struct HttpOutcome {
  Delivery delivery = Delivery::NotDelivered;
  EndReason reason = EndReason::NotSent;
  bool operator==(const HttpOutcome&) const = default;
};

// Short English names ("head complete", "ambiguous") for messages and tests.
const char* describe(Delivery delivery);
const char* describe(EndReason reason);

struct HttpExchange {
  // A transport failure, a rejected URL or the time limit gives the client's error text; any
  // reply that arrived, 2xx or not, is a value.
  Result<HttpReply> reply;
  HttpOutcome outcome;
};

HttpExchange httpExchange(const HttpRequest& request);

// The reply alone, for callers that need no outcome.
Result<HttpReply> httpRequest(const HttpRequest& request);

}  // namespace tavelo::platform
