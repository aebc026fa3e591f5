/*
 * Builds the signed JSON fields of one command. signedBody copies the payload, adds keyId, ts and
 * nonce, hashes the canonical form of the result, and signs the SHA-256 of eight newline-joined
 * lines, the last of which is that hash. The signature is added at the end, and canonicalBody
 * skips it, so the same hash can be computed from the finished body.
 */
#include "devicelink/signing.h"

#include <chrono>

#include "core/text/base64.h"
#include "core/text/utf8.h"
#include "platform/environment.h"
#include "platform/random.h"

namespace tavelo {

// A variable that holds only white space counts as unset and gives the fallback.
std::string envOrDefault(const char* name, std::string_view fallback) {
  const std::string raw = platform::environmentVariable(name);
  const std::string_view value = trimWhiteSpace(raw);
  return std::string(value.empty() ? fallback : value);
}

Result<std::string> randomNonce() {
  std::uint8_t bytes[16];
  if (auto err = platform::randomBytes(bytes, sizeof bytes)) return err;
  return hexLower(bytes);
}

// Numbers are encoded as their decimal text: text a = "x" and number n = 5 give a=eA==&n=NQ==.
std::string canonicalBody(const Payload& body) {
  std::string out;
  for (const auto& [name, value] : body) {  // std::map: ascending byte order
    if (name == "sig") continue;
    if (!out.empty()) out.push_back('&');
    out += name;
    out.push_back('=');
    if (const auto* text = std::get_if<std::string>(&value)) {
      out += base64Encode(*text);
    } else {
      out += base64Encode(std::to_string(std::get<std::int64_t>(value)));
    }
  }
  return out;
}

std::string payloadHash(const Payload& body) {
  return hexLower(crypto::sha256(canonicalBody(body)));
}

std::string signingInput(std::string_view keyId, std::string_view method, std::string_view path,
                         std::string_view ts, std::string_view nonce, std::string_view bodyHash) {
  std::string input;
  for (std::string_view line :
       {kSignatureScheme, kApplicationId, keyId, method, path, ts, nonce, bodyHash}) {
    // The scheme comes first and is not empty, so an empty later value still gets its own line.
    if (!input.empty()) input.push_back('\n');
    input += line;
  }
  return input;
}

Result<Payload> signedBody(const SigningKey& key, std::string_view method, std::string_view path,
                           const Payload& payload) {
  Payload body = payload;
  const std::string keyId = envOrDefault("TAVELO_KEY_ID", kDefaultKeyId);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string ts =
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  auto nonce = randomNonce();
  if (!nonce.ok()) return nonce.error();
  // These replace payload fields of the same name, and must be in place before the hash is taken.
  body["keyId"] = keyId;
  body["ts"] = ts;
  body["nonce"] = *nonce;
  const std::string hash = payloadHash(body);
  const auto digest = crypto::sha256(signingInput(keyId, method, path, ts, *nonce, hash));
  auto sig = key.signDigest(digest);
  if (!sig.ok()) return sig.error();
  body["sig"] = base64Encode(*sig);
  return body;
}

}  // namespace tavelo
