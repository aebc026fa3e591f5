#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/http.h"

namespace tavelo::platform {
namespace {

struct Exchange {
  std::size_t maxErrorBody = 0;
  std::string statusText;
  long status = 0;
  bool headersDone = false;
  std::string body;
};

bool isSuccess(long status) {
  return status >= 200 && status <= 299;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    ex->statusText = space == std::string_view::npos ? "" : std::string(line.substr(space + 1));
    ex->status = std::strtol(ex->statusText.c_str(), nullptr, 10);
    ex->headersDone = false;
  } else if (line.empty() && ex->status >= 200) {
    ex->headersDone = true;  // interim 1xx blocks are followed by the final reply
    // A success is known once its head is in: a slow or endless body must not hold the call.
    // Taking fewer bytes than offered makes libcurl end the transfer here.
    if (isSuccess(ex->status)) return 0;
  }
  return size * count;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->headersDone = true;
  if (isSuccess(ex->status)) return 0;
  // An error body is read only up to the limit, so an endless one cannot hold the call.
  const std::size_t n = size * count;
  ex->body.append(data, std::min(n, ex->maxErrorBody - ex->body.size()));
  return ex->body.size() >= ex->maxErrorBody ? 0 : n;
}

// A failure before any reply head, judged by what libcurl managed to send: its error code
// alone cannot tell (a time-out may come while connecting or while waiting for the reply).
HttpOutcome classifyFailure(CURL* c, CURLcode rc, std::size_t bodySize) {
  curl_off_t connectTime = 0, uploaded = 0;
  curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connectTime);
  curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &uploaded);
  const bool timedOut = rc == CURLE_OPERATION_TIMEDOUT;
  if (rc == CURLE_URL_MALFORMAT) return {Delivery::NotDelivered, EndReason::NotSent};
  if (connectTime == 0 && uploaded == 0) {
    if (rc == CURLE_UNSUPPORTED_PROTOCOL) return {Delivery::NotDelivered, EndReason::NotSent};
    return {Delivery::NotDelivered,
            timedOut ? EndReason::ConnectTimedOut : EndReason::ConnectFailed};
  }
  // From here the request went out: a reply the client cannot read (garbage, an unknown HTTP
  // version, a four-digit status) says nothing about whether it was acted on.
  // A body that did not arrive in full cannot have been acted on.
  if (static_cast<std::size_t>(uploaded) < bodySize) {
    return {Delivery::NotDelivered, EndReason::PartialUpload};
  }
  return {Delivery::Ambiguous,
          timedOut ? EndReason::TimedOutAfterSending : EndReason::ClosedAfterSending};
}

// One handle per sending thread, made on its first command and kept until the thread ends:
// making and freeing one (with its connection cache and wake-up sockets) cost more than the
// rest of a command's client work. Only the handle is kept; each call sets every option again.
struct KeptHandle {
  KeptHandle() = default;
  ~KeptHandle() { curl_easy_cleanup(handle); }
  KeptHandle(const KeptHandle&) = delete;
  KeptHandle& operator=(const KeptHandle&) = delete;

  CURL* handle = nullptr;
  char errors[CURL_ERROR_SIZE] = {0};  // lives as long as the handle that may write to it
};

// The calling thread's handle; its handle is null when none could be made (tried again on the
// next call).
KeptHandle& keptHandle() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
  thread_local KeptHandle kept;
  if (!kept.handle) kept.handle = curl_easy_init();
  return kept;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

HttpExchange notSent(std::string message) {
  return {fail(std::move(message)), {Delivery::NotDelivered, EndReason::NotSent}};
}

}  // namespace

const char* describe(Delivery delivery) {
  switch (delivery) {
    case Delivery::Accepted:
      return "accepted";
    case Delivery::NotDelivered:
      return "not delivered";
    case Delivery::Ambiguous:
      return "ambiguous";
  }
  return "?";
}

const char* describe(EndReason reason) {
  switch (reason) {
    case EndReason::HeadComplete:
      return "head complete";
    case EndReason::ErrorStatus:
      return "error status";
    case EndReason::NotSent:
      return "not sent";
    case EndReason::ConnectFailed:
      return "connect failed";
    case EndReason::ConnectTimedOut:
      return "connect timed out";
    case EndReason::PartialUpload:
      return "partial upload";
    case EndReason::TimedOutAfterSending:
      return "timed out after sending";
    case EndReason::ClosedAfterSending:
      return "closed after sending";
  }
  return "?";
}

HttpExchange httpExchange(const HttpRequest& request) {
  KeptHandle& kept = keptHandle();
  if (!kept.handle) return notSent("cannot create an HTTP client");
  CURL* c = kept.handle;
  // Back to the defaults: no option of an earlier call stays. The handle keeps its connection
  // cache and DNS cache through this, which the options below leave empty.
  curl_easy_reset(c);

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const std::string& h :
       {"Content-Type: " + request.contentType, std::string("Accept:"), std::string("Expect:")}) {
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (!next) return notSent("cannot build the request headers");
    (void)headers.release();
    headers.reset(next);
  }

  Exchange ex;
  ex.maxErrorBody = request.maxErrorBody;
  char* errbuf = kept.errors;
  errbuf[0] = '\0';
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // the device is on the local network
  // Nothing of one command reaches the next: a connection of its own, closed after the
  // reply, and the address looked up afresh.
  curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.timeoutMs);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  if (curl_easy_setopt(c, CURLOPT_URL, request.url.c_str()) != CURLE_OK) {
    return notSent(errbuf[0] ? errbuf : "URL rejected by the HTTP client");
  }

  const CURLcode rc = curl_easy_perform(c);
  // Once the reply's head is in, the call has its answer: stopping on purpose, or a failure
  // while reading the body, changes nothing.
  if (ex.headersDone) {
    const HttpOutcome outcome = isSuccess(ex.status)
                                    ? HttpOutcome{Delivery::Accepted, EndReason::HeadComplete}
                                    : HttpOutcome{Delivery::NotDelivered, EndReason::ErrorStatus};
    return {HttpReply{ex.status, std::move(ex.statusText), std::move(ex.body)}, outcome};
  }
  // A connection that ends inside the reply's head is no success, whatever the client's code.
  const std::string message = errbuf[0]        ? std::string(errbuf)
                              : rc == CURLE_OK ? std::string("the reply ended inside its head")
                                               : std::string(curl_easy_strerror(rc));
  return {fail(message), classifyFailure(c, rc, request.body.size())};
}

Result<HttpReply> httpRequest(const HttpRequest& request) {
  return httpExchange(request).reply;
}

}  // namespace tavelo::platform
