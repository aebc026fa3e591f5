// Reading and verifying one command body the way the phone does: field types per command,
// then the signature over the canonical body and the request line.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/payload.h"
#include "platform/crypto.h"

namespace tavelo::device {

struct Rejection {
  int status;
  std::string reason;
};

// The desktop's nonces are 32 hex digits. The nonce cache bounds how many it keeps, not how
// long each is, so a longer one is refused before it could be kept.
inline constexpr std::size_t kMaxNonceBytes = 128;

bool isCommandPath(std::string_view path);

// The body's members as a payload (sig included), or 400 when the body does not fit the
// command: not an object, a value that is neither string nor integer, a missing or mistyped
// field, a count out of range, a nonce over kMaxNonceBytes.
std::variant<Payload, Rejection> readCommandBody(std::string_view path, const nlohmann::json& body);

// 401 unless `sig` is an ECDSA P-256 signature, under q, of the signing input rebuilt from the
// body's other fields and the request line.
std::optional<Rejection> checkSignature(const crypto::P256PublicKey& key, std::string_view method,
                                        std::string_view path, const Payload& body);

// The signing time in whole seconds; 400 unless `ts` is plain decimal digits.
std::variant<std::int64_t, Rejection> readTimestamp(const Payload& body);

const std::string& textField(const Payload& body, const std::string& name);
std::int64_t integerField(const Payload& body, const std::string& name);

}  // namespace tavelo::device
