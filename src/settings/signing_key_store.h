// Where the signing key setting lives: "tavelokeyboard/signing-key" in the per-user config
// folder, as masked chunks, protected by the platform (owner-only file on Linux, DPAPI on
// Windows). The key text itself never appears in a message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo {

Result<std::string> signingKeyPath();
// The setting's bytes as stored (masked chunks; on Windows inside a DPAPI blob), read with
// every check the key file gets.
struct StoredKeySetting {
  std::string path;
  std::string bytes;
};
// nullopt when no key setting exists.
Result<std::optional<StoredKeySetting>> readStoredKeySettingIfSet();
// The key text (base64 of the key's scalar) the stored bytes hold: unprotected, decoded and
// unmasked.
Result<std::string> keyTextFromStoredSetting(const StoredKeySetting& setting);
// The clear error for a missing key setting, naming `tavelo-key generate`.
Error keySettingMissing();
Result<bool> signingKeyExists();
// Masks the key text and stores it atomically, replacing any earlier setting. Like
// storeNewKeyText, it first closes the setting's folder to others (refused when another user
// owns it), since the reader accepts the key only from an owner-only folder.
Error storeKeyText(std::string_view keyText);
// Like storeKeyText, but never replaces: false when a key setting already exists (another
// window or tool made one first), which then stays exactly as it was.
Result<bool> storeNewKeyText(std::string_view keyText);
Error removeSigningKey();

}  // namespace tavelo
