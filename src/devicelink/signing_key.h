// The desktop's signing key: parsed from the key text of the stored setting, per command.
#pragma once

#include <optional>
#include <string_view>

#include "core/result.h"
#include "platform/crypto.h"

namespace tavelo {

using SigningKey = crypto::P256PrivateKey;

// Decodes and validates a key text (44 characters of base64 for the 32-byte scalar).
Result<SigningKey> parsePrivateKeyText(std::string_view keyText);
// The key of the signing key setting (readStoredKeyTextIfSet, then parsePrivateKeyText); nullopt
// when no key setting exists (any other problem is an error).
Result<std::optional<SigningKey>> desktopPrivateKeyIfSet();
// The same, with keySettingMissing() as the error when no key setting exists.
Result<SigningKey> desktopPrivateKey();

}  // namespace tavelo
