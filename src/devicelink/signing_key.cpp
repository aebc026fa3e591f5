/*
 * Turns the stored key setting into a usable P-256 key. desktopPrivateKey calls
 * desktopPrivateKeyIfSet, which reads the setting and passes its bytes through
 * keyFromStoredSetting, parsePrivateKeyText and decodeKeyText. Buffers that held the secret are
 * wiped along the way, and a missing setting stays distinct from an unreadable one.
 */
#include "devicelink/signing_key.h"

#include <algorithm>
#include <string>

#include "core/text/base64.h"
#include "settings/signing_key_store.h"

namespace tavelo {
namespace {

// Key errors name where the stored key lives and how to replace it.
std::string whereAndHowToReplace() {
  // This text is appended to each parse error; "?" stands in when the path itself cannot be found.
  auto path = signingKeyPath();
  return "。签名密钥设置位于 " + (path.ok() ? *path : std::string("?")) +
         "；要替换它，请运行 tavelo-key generate --force（或运行 tavelo-key remove "
         "后在配对界面创建新密钥），并把新公钥交给手机端。";
}

Error unreadable(std::string message) {
  return fail(std::move(message), ErrorKind::KeyUnreadable);
}

}  // namespace

Error signingKeyMissing() {
  return keySettingMissing().withKind(ErrorKind::KeyMissing);
}

Error signingKeyUnreadable(const Error& error) {
  return error.withKind(ErrorKind::KeyUnreadable);
}

// The checks run in order: base64, then exactly 32 bytes, then a scalar in the curve's range. Only
// the first fault is reported.
std::variant<crypto::Scalar, KeyTextFault> decodeKeyText(std::string_view keyText) {
  auto decoded = base64Decode(keyText);
  if (!decoded.ok()) {
    return KeyTextFault{.kind = KeyTextFault::Kind::NotBase64,
                        .decoderReason = decoded.error().message(),
                        .faultAt = base64FaultOffset(keyText).value_or(0)};
  }
  if (decoded->size() != 32) {
    // Read before the wipe, since the fault reports the length.
    const std::size_t bytes = decoded->size();
    crypto::wipe(*decoded);
    return KeyTextFault{.kind = KeyTextFault::Kind::WrongLength, .decodedBytes = bytes};
  }
  crypto::Scalar d{};
  std::copy(decoded->begin(), decoded->end(), d.begin());
  crypto::wipe(*decoded);
  if (!crypto::isValidP256Scalar(d)) {
    crypto::wipe(d);
    return KeyTextFault{.kind = KeyTextFault::Kind::InvalidScalar};
  }
  return d;
}

Result<SigningKey> parsePrivateKeyText(std::string_view keyText) {
  auto decoded = decodeKeyText(keyText);
  if (const auto* fault = std::get_if<KeyTextFault>(&decoded)) {
    switch (fault->kind) {
      case KeyTextFault::Kind::NotBase64:
        return unreadable("签名密钥无法解析: " + fault->decoderReason + whereAndHowToReplace());
      case KeyTextFault::Kind::WrongLength:
        return unreadable("签名密钥应该是 P-256 raw private key，解码后需要 32 字节，当前 " +
                          std::to_string(fault->decodedBytes) + " 字节" + whereAndHowToReplace());
      case KeyTextFault::Kind::InvalidScalar:
        return unreadable("签名密钥不是有效的 P-256 私钥" + whereAndHowToReplace());
    }
  }
  auto& d = std::get<crypto::Scalar>(decoded);
  auto key = SigningKey::fromScalar(d);
  // The key holds its own copy of the scalar, so this one can go.
  crypto::wipe(d);
  return key;
}

Result<SigningKey> keyFromStoredSetting(StoredKeySetting& setting) {
  auto text = keyTextFromStoredSetting(setting);
  // Wiped before the result is checked, so a failed decode leaves no key bytes in the setting
  // either.
  crypto::wipe(setting.bytes);
  if (!text.ok()) return signingKeyUnreadable(text.error());
  auto key = parsePrivateKeyText(*text);
  crypto::wipe(*text);
  return key;
}

Result<std::optional<SigningKey>> desktopPrivateKeyIfSet() {
  auto setting = readStoredKeySettingIfSet();
  if (!setting.ok()) return signingKeyUnreadable(setting.error());
  // The outer result says whether reading worked, the inner optional whether a setting exists. No
  // setting is a success with nullopt here; desktopPrivateKey turns it into an error.
  if (!*setting) return std::optional<SigningKey>();
  auto key = keyFromStoredSetting(**setting);
  if (!key.ok()) return key.error();
  return std::optional<SigningKey>(std::move(*key));
}

Result<SigningKey> desktopPrivateKey() {
  auto key = desktopPrivateKeyIfSet();
  if (!key.ok()) return key.error();
  if (!*key) return signingKeyMissing();
  return std::move(**key);
}

}  // namespace tavelo
