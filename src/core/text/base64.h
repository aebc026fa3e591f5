// Standard base64 (RFC 4648 alphabet with + and /, padded with =).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tavelo {

std::string base64Encode(std::span<const std::uint8_t> data);
inline std::string base64Encode(std::string_view s) {
  return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}
// Strict: padding required, no white space, unused bits must be zero.
Result<std::vector<std::uint8_t>> base64Decode(std::string_view text);
// Where base64Decode stops accepting text: the offset of the first byte that breaks its rules,
// text.size() when the text ends too early; nullopt when it decodes. For callers that word the
// fault in their own language.
std::optional<std::size_t> base64FaultOffset(std::string_view text);

std::string hexLower(std::span<const std::uint8_t> data);

}  // namespace tavelo
