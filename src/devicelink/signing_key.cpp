#include "devicelink/signing_key.h"

#include <algorithm>
#include <string>

#include "core/text/base64.h"
#include "settings/signing_key_store.h"

namespace tavelo {

Result<SigningKey> parsePrivateKeyText(std::string_view keyText) {
  auto decoded = base64Decode(keyText);
  if (!decoded.ok()) return fail("解析内置私钥失败: " + decoded.error().message());
  if (decoded->size() != 32) {
    return fail("内置私钥应该是 P-256 raw private key，解码后需要 32 字节，当前 " +
                std::to_string(decoded->size()) + " 字节");
  }
  crypto::Scalar d{};
  std::copy(decoded->begin(), decoded->end(), d.begin());
  std::fill(decoded->begin(), decoded->end(), 0);
  if (!crypto::isValidP256Scalar(d)) return fail("内置私钥不是有效的 P-256 私钥");
  auto key = SigningKey::fromScalar(d);
  std::fill(d.begin(), d.end(), 0);
  return key;
}

Result<SigningKey> desktopPrivateKey() {
  auto text = readStoredKeyText();
  if (!text.ok()) return text.error();
  auto key = parsePrivateKeyText(*text);
  std::fill(text->begin(), text->end(), '\0');
  return key;
}

}  // namespace tavelo
