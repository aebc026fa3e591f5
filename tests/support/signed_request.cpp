/*
 * Makes signed payloads with a chosen ts and nonce, and posts bodies as they are given. The two
 * halves are separate, so a test can change the signed payload before it turns it into text for
 * postJson.
 */
#include "support/signed_request.h"

#include <chrono>

#include "core/text/base64.h"
#include "devicelink/post_signed.h"
#include "devicelink/signing.h"

namespace tavelo::testing {

Payload signedBodyAt(const SigningKey& key, std::string_view path, Payload payload,
                     const std::string& ts, const std::string& nonce) {
  const std::string keyId(kDefaultKeyId);
  payload["keyId"] = keyId;
  payload["ts"] = ts;
  payload["nonce"] = nonce;
  // The hash is taken after the other fields are set and before sig is added, since a signature
  // cannot cover itself. path must be the one the request is sent to, as it is signed too.
  const auto digest =
      crypto::sha256(signingInput(keyId, "POST", path, ts, nonce, payloadHash(payload)));
  auto sig = key.signDigest(digest);
  // A failed signing is not reported to the caller; this text then takes the place of the
  // signature.
  payload["sig"] = sig.ok() ? base64Encode(*sig) : std::string("signing failed");
  return payload;
}

std::int64_t unixNow() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

Result<platform::HttpReply> postJson(const std::string& url, std::string body, std::string method) {
  return platform::httpRequest({.method = std::move(method),
                                .url = url,
                                .contentType = std::string(kJsonContentType),
                                .body = std::move(body),
                                .timeoutMs = 5000,
                                .maxErrorBody = 1024});
}

}  // namespace tavelo::testing
