#include "key_commands.h"

#include <algorithm>

#include "core/text/base64.h"
#include "core/text/utf8.h"
#include "devicelink/signing_key.h"
#include "settings/signing_key_store.h"

namespace tavelo::keytool {
namespace {

std::string publicKeyText(const SigningKey& key) {
  const auto& q = key.publicPoint();
  return base64Encode(q) + "\n" + crypto::publicKeyPem(q);
}

// An existing setting is only replaced on purpose: the phone holds its public half.
Error refuseOverwrite(bool force) {
  if (force) return {};
  auto exists = signingKeyExists();
  if (!exists.ok()) return exists.error();
  if (!*exists) return {};
  auto path = signingKeyPath();
  return fail("签名密钥设置已存在（" + (path.ok() ? *path : std::string("?")) +
              "），未做修改。如需替换，请加上 --force；替换后要把新公钥交给手机端。");
}

Result<std::string> store(const SigningKey& key) {
  auto scalar = key.scalar();
  std::string text = base64Encode(scalar);
  crypto::wipe(scalar);
  const Error err = storeKeyText(text);
  crypto::wipe(text);
  if (err) return err;
  return publicKeyText(key);
}

}  // namespace

Result<std::string> generateKey(bool force) {
  if (auto err = refuseOverwrite(force)) return err;
  auto key = SigningKey::generate();
  if (!key.ok()) return key.error();
  return store(*key);
}

Result<std::string> importKey(std::string_view keyText, bool force) {
  if (auto err = refuseOverwrite(force)) return err;
  auto key = parsePrivateKeyText(trimWhiteSpace(keyText));
  if (!key.ok()) return key.error();
  return store(*key);
}

Result<std::string> storedPublicKey() {
  auto key = desktopPrivateKey();
  if (!key.ok()) return key.error();
  return publicKeyText(*key);
}

Result<std::string> storedPublicKeyLine() {
  auto key = desktopPrivateKey();
  if (!key.ok()) return key.error();
  return base64Encode(key->publicPoint());
}

Error removeKey() {
  return removeSigningKey();
}

}  // namespace tavelo::keytool
