// The desktop's signing key: a setting held in masked chunks, rebuilt and checked per command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/crypto.h"

namespace tavelo {

// 21 ASCII bytes; obscures the key text at rest, it is no secret itself.
inline constexpr std::string_view kKeyMask = "TaveloKbdMask-2026-v1";

using SigningKey = crypto::P256PrivateKey;

std::string revealEmbeddedString(const std::vector<std::string>& chunks);
// The inverse of revealEmbeddedString, cut into four chunks of eleven bytes (for 44 bytes).
std::vector<std::string> maskKeyText(std::string_view keyText);

// Reads the masked chunks from the key setting and unmasks them.
Result<std::string> embeddedPrivateKeyBase64();
// Decodes and validates a key text (44 characters of base64 for the 32-byte scalar).
Result<SigningKey> parsePrivateKeyText(std::string_view keyText);
Result<SigningKey> desktopPrivateKey();

}  // namespace tavelo
