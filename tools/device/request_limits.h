// What the device refuses from a request's head alone, before any of its body is read: the
// HTTP library would otherwise unpack a compressed body, or read a chunked one of any size,
// into memory first.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <optional>

#include "device_service.h"

namespace tavelo::device {

// Command bodies are a few hundred bytes; a pasted text is the largest.
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;

// 415 for a Content-Encoding other than identity, 411 for a body without Content-Length
// (chunked), 413 for a Content-Length above kMaxBodyBytes; nothing when the head is fine.
std::optional<Reply> refuseByHead(const httplib::Request& req);

}  // namespace tavelo::device
