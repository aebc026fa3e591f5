// The desktop's signing key: parsed from the key text of the stored setting, per command.
#pragma once

#include <optional>
#include <string_view>

#include "core/result.h"
#include "platform/crypto.h"

namespace tavelo {

using SigningKey = crypto::P256PrivateKey;
struct StoredKeySetting;  // settings/signing_key_store.h

// Decodes and validates a key text (44 characters of base64 for the 32-byte scalar).
Result<SigningKey> parsePrivateKeyText(std::string_view keyText);
// The key the stored bytes hold (keyTextFromStoredSetting, then parsePrivateKeyText); the
// bytes and the key text are wiped on the way.
Result<SigningKey> keyFromStoredSetting(StoredKeySetting& setting);
// The key of the signing key setting (readStoredKeySettingIfSet, then keyFromStoredSetting);
// nullopt when no key setting exists (any other problem is an error).
Result<std::optional<SigningKey>> desktopPrivateKeyIfSet();
// The same, with keySettingMissing() as the error when no key setting exists.
Result<SigningKey> desktopPrivateKey();

}  // namespace tavelo
