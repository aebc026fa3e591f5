#include "key_commands.h"

#include <string>
#include <variant>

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

Error keyExists() {
  auto path = signingKeyPath();
  return fail("签名密钥设置已存在（" + (path.ok() ? *path : std::string("?")) +
              "），未做修改。如需替换，请加上 --force；替换后要把新公钥交给手机端。");
}

// An existing setting is only replaced on purpose: the phone holds its public half. The early
// look spares a new key and names an unreadable setting; the store itself decides a race.
Error refuseOverwrite(bool force) {
  if (force) return {};
  auto exists = signingKeyExists();
  if (!exists.ok()) return exists.error();
  return *exists ? keyExists() : Error();
}

// True once stored; false when, without force, another run stored its key first.
Result<bool> storeText(std::string_view text, bool force) {
  if (!force) return storeNewKeyText(text);
  if (auto err = storeKeyText(text)) return err;
  return true;
}

Result<std::string> store(const SigningKey& key, bool force) {
  auto scalar = key.scalar();
  std::string text = base64Encode(scalar);
  crypto::wipe(scalar);
  auto stored = storeText(text, force);
  crypto::wipe(text);
  if (!stored.ok()) return stored.error();
  if (!*stored) return keyExists();  // another run stored its key a moment earlier
  return publicKeyText(key);
}

// Input that is no key is worded as the input's fault: nothing stored is involved yet.
Result<SigningKey> keyFromInput(std::string_view keyText) {
  auto decoded = decodeKeyText(keyText);
  if (const auto* fault = std::get_if<KeyTextFault>(&decoded)) {
    const std::string head = "输入的不是签名密钥：";
    const std::string wanted = "。签名密钥是 32 字节私钥的 base64，共 44 个字符。";
    if (keyText.empty()) return fail(head + "输入是空的" + wanted);
    switch (fault->kind) {
      case KeyTextFault::Kind::NotBase64:
        return fail(head + "不是有效的 base64（" + fault->decoderReason + "）" + wanted);
      case KeyTextFault::Kind::WrongLength:
        return fail(head + "解码后是 " + std::to_string(fault->decodedBytes) +
                    " 字节，应该是 32 字节" + wanted);
      case KeyTextFault::Kind::InvalidScalar:
        return fail(head + "这 32 字节不是有效的 P-256 私钥。");
    }
  }
  auto& d = std::get<crypto::Scalar>(decoded);
  auto key = SigningKey::fromScalar(d);
  crypto::wipe(d);
  return key;
}

}  // namespace

Result<std::string> generateKey(bool force) {
  if (auto err = refuseOverwrite(force)) return err;
  auto key = SigningKey::generate();
  if (!key.ok()) return key.error();
  return store(*key, force);
}

Result<std::string> importKey(std::string_view keyText, bool force) {
  // The input is judged first: what is wrong with it is the user's to fix, whatever is stored.
  auto key = keyFromInput(trimWhiteSpace(keyText));
  if (!key.ok()) return key.error();
  if (auto err = refuseOverwrite(force)) return err;
  return store(*key, force);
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

Result<bool> removeKey() {
  // A setting that cannot be read (a folder in its place, say) is still removed if it can be.
  auto exists = signingKeyExists();
  if (exists.ok() && !*exists) return false;
  if (auto err = removeSigningKey()) return err;
  return true;
}

}  // namespace tavelo::keytool
