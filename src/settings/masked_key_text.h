// The masked-chunk form the signing key setting holds: the key text, each byte XORed with a
// fixed mask, cut into chunks. It obscures the key text at rest; it is no secret itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavelo {

// 21 ASCII bytes, used for nothing else.
inline constexpr std::string_view kKeyMask = "TaveloKbdMask-2026-v1";

// Joins the chunks in order and unmasks them back into the key text.
std::string unmaskKeyChunks(const std::vector<std::string>& chunks);
// The inverse of unmaskKeyChunks, cut into chunks of eleven bytes (four for a 44-byte text).
std::vector<std::string> maskKeyText(std::string_view keyText);

}  // namespace tavelo
