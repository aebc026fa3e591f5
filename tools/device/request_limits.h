// What the device refuses from a request's head alone, before any of its body is read: a
// compressed body must never be unpacked, and a chunked or oversized one is not read into
// memory at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "device_service.h"

namespace tavelo::device {

// Command bodies are a few hundred bytes; a pasted text is the largest.
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;

// The head fields the limits look at, each value as received (a field may repeat).
struct RequestHead {
  std::vector<std::string> contentEncodings;
  std::vector<std::string> contentLengths;
  bool transferEncoding = false;
};

// 415 for a Content-Encoding other than identity, 411 for a body without Content-Length
// (chunked), 413 for a Content-Length above kMaxBodyBytes; nothing when the head is fine.
std::optional<Reply> refuseByHead(const RequestHead& head);

}  // namespace tavelo::device
