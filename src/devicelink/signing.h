// Signed command bodies: key id, time stamp, nonce and an ECDSA P-256 signature over the
// canonical body and the request line, as the device's verifier rebuilds them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/payload.h"
#include "core/result.h"
#include "devicelink/signing_key.h"

namespace tavelo {

inline constexpr std::string_view kSignatureScheme = "tavelo-desktop-sign-v1";
inline constexpr std::string_view kApplicationId = "com.tavelo.keyboard";
inline constexpr std::string_view kDefaultKeyId = "desktop-v1";

std::string envOrDefault(const char* name, std::string_view fallback);
Result<std::string> randomNonce();
std::string canonicalBody(const Payload& body);
std::string payloadHash(const Payload& body);
// The eight lines that are hashed and signed.
std::string signingInput(std::string_view keyId, std::string_view method, std::string_view path,
                         std::string_view ts, std::string_view nonce, std::string_view bodyHash);
Result<Payload> signedBody(const SigningKey& key, std::string_view method, std::string_view path,
                           const Payload& payload);

}  // namespace tavelo
