/*
 * Decides from the head alone whether a request is turned away: the first rule that fails supplies
 * the Reply, and an empty optional lets the request go on. Encodings come first, then chunking,
 * then the length.
 */
#include "request_limits.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tavelo::device {
namespace {

bool isIdentity(std::string value) {
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  const auto first = value.find_first_not_of(" \t");
  const auto last = value.find_last_not_of(" \t");
  // A blank value leaves first at npos and so does not count as identity, while " Identity " does.
  return first != std::string::npos && value.substr(first, last - first + 1) == "identity";
}

// Content-Length as decimal digits only; nothing when it is not.
std::optional<std::size_t> contentLength(const std::string& text) {
  // At most 18 digits keep n below 10^18, so the multiplication cannot overflow a 64-bit size_t. A
  // sign or a list such as "5, 5" gives nothing.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::size_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

}  // namespace

std::optional<Reply> refuseByHead(const RequestHead& head) {
  for (const auto& encoding : head.contentEncodings) {
    if (!isIdentity(encoding)) return Reply{415, "Content-Encoding is not accepted"};
  }
  if (head.transferEncoding) return Reply{411, "a body needs Content-Length"};
  if (head.contentLengths.size() > 1) return Reply{400, "more than one Content-Length"};
  if (head.contentLengths.size() == 1) {
    const auto length = contentLength(head.contentLengths.front());
    if (!length) return Reply{400, "Content-Length is not a number"};
    if (*length > kMaxBodyBytes) return Reply{413, "body larger than 64 KiB"};
  }
  return std::nullopt;
}

}  // namespace tavelo::device
