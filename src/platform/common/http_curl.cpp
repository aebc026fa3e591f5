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
  bool stoppedOnPurpose = false;
  std::string body;
};

void ensureGlobalInit() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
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
  }
  return size * count;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->headersDone = true;
  // A success reply's body is never read, and an error body only up to the limit, so an
  // endless body cannot hold the call.
  if (ex->status >= 200 && ex->status <= 299) {
    ex->stoppedOnPurpose = true;
    return 0;
  }
  const std::size_t n = size * count;
  ex->body.append(data, std::min(n, ex->maxErrorBody - ex->body.size()));
  if (ex->body.size() >= ex->maxErrorBody) {
    ex->stoppedOnPurpose = true;
    return 0;
  }
  return n;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

Result<HttpReply> httpRequest(const HttpRequest& request) {
  ensureGlobalInit();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail("cannot create an HTTP client");
  CURL* c = curl.get();

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const std::string& h :
       {"Content-Type: " + request.contentType, std::string("Accept:"), std::string("Expect:")}) {
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (!next) return fail("cannot build the request headers");
    (void)headers.release();
    headers.reset(next);
  }

  Exchange ex;
  ex.maxErrorBody = request.maxErrorBody;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // the device is on the local network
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
    return fail(errbuf[0] ? errbuf : "URL rejected by the HTTP client");
  }

  const CURLcode rc = curl_easy_perform(c);
  // Once the reply's head is in, a failure while reading its body is ignored.
  if (rc != CURLE_OK && !ex.headersDone) {
    return fail(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
  }
  return HttpReply{ex.status, std::move(ex.statusText), std::move(ex.body)};
}

}  // namespace tavelo::platform
