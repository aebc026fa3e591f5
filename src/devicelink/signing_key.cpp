#include "devicelink/signing_key.h"

#include <algorithm>
#include <cstring>

#include "core/text/base64.h"
#include "settings/signing_key_store.h"

namespace tavelo {
namespace {

constexpr std::size_t kChunkSize = 11;

std::string xorWithMask(std::string_view bytes, std::size_t& counter) {
  std::string out(bytes.size(), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i, ++counter) {
    out[i] = static_cast<char>(bytes[i] ^ kKeyMask[counter % kKeyMask.size()]);
  }
  return out;
}

// Key errors name where the stored key lives and how to replace it.
std::string whereAndHowToReplace() {
  auto path = signingKeyPath();
  return "。签名密钥设置位于 " + (path.ok() ? *path : std::string("?")) +
         "；要替换它，请运行 tavelo-key generate --force（或运行 tavelo-key remove "
         "后在配对界面创建新密钥），并把新公钥交给手机端。";
}

}  // namespace

std::string revealEmbeddedString(const std::vector<std::string>& chunks) {
  std::string out;
  std::size_t counter = 0;  // runs on across chunk boundaries
  for (const auto& chunk : chunks) out += xorWithMask(chunk, counter);
  return out;
}

std::vector<std::string> maskKeyText(std::string_view keyText) {
  std::size_t counter = 0;
  const std::string masked = xorWithMask(keyText, counter);
  std::vector<std::string> chunks;
  for (std::size_t i = 0; i < masked.size(); i += kChunkSize) {
    chunks.push_back(masked.substr(i, kChunkSize));
  }
  return chunks;
}

Result<std::string> embeddedPrivateKeyBase64() {
  auto chunks = readMaskedKeyChunks();
  if (!chunks.ok()) return chunks.error();
  return revealEmbeddedString(*chunks);
}

Result<SigningKey> parsePrivateKeyText(std::string_view keyText) {
  auto decoded = base64Decode(keyText);
  if (!decoded.ok()) {
    return fail("签名密钥无法解析: " + decoded.error().message() + whereAndHowToReplace());
  }
  if (decoded->size() != 32) {
    return fail("签名密钥应该是 P-256 raw private key，解码后需要 32 字节，当前 " +
                std::to_string(decoded->size()) + " 字节" + whereAndHowToReplace());
  }
  crypto::Scalar d{};
  std::copy(decoded->begin(), decoded->end(), d.begin());
  std::fill(decoded->begin(), decoded->end(), 0);
  if (!crypto::isValidP256Scalar(d)) {
    return fail("签名密钥不是有效的 P-256 私钥" + whereAndHowToReplace());
  }
  auto key = SigningKey::fromScalar(d);
  std::fill(d.begin(), d.end(), 0);
  return key;
}

Result<SigningKey> desktopPrivateKey() {
  auto text = embeddedPrivateKeyBase64();
  if (!text.ok()) return text.error();
  auto key = parsePrivateKeyText(*text);
  std::fill(text->begin(), text->end(), '\0');
  return key;
}

}  // namespace tavelo
