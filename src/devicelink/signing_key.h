// The desktop's signing key: parsed from the key text of the stored setting, per command.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"
#include "platform/crypto.h"

namespace tavelo {

using SigningKey = crypto::P256PrivateKey;
struct StoredKeySetting;  // settings/signing_key_store.h

// Why a key text holds no key, for each reader to word in its own way.
struct KeyTextFault {
  enum class Kind { NotBase64, WrongLength, InvalidScalar };
  Kind kind = Kind::NotBase64;
  std::string decoderReason = {};  // NotBase64: the base64 decoder's error
  std::size_t faultAt = 0;         // NotBase64: the offset of the byte the decoder stopped at
  std::size_t decodedBytes = 0;    // WrongLength
};

// The scalar a key text (44 characters of base64 for the 32-byte scalar) holds, checked to be
// a P-256 private key, or why it holds none. The caller wipes the scalar.
std::variant<crypto::Scalar, KeyTextFault> decodeKeyText(std::string_view keyText);

// The errors of the functions below are of kind KeyMissing when no key setting exists and
// KeyUnreadable for every other reason the setting gives no key.

// keySettingMissing() of kind KeyMissing.
Error signingKeyMissing();
// `error`, a failure to read or decode the key setting, of kind KeyUnreadable.
Error signingKeyUnreadable(const Error& error);

// Decodes and validates the stored setting's key text: a failure names the setting and how to
// replace it.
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
