// Requests to a device that the desktop itself would never send: hand-made time stamps and
// nonces, tampered bodies, raw JSON text.
#pragma once

#include <string>
#include <string_view>

#include "core/payload.h"
#include "core/result.h"
#include "devicelink/signing_key.h"
#include "platform/http.h"

namespace tavelo::testing {

// Signs payload for POST path exactly as the desktop does, but with the given ts and nonce
// (keyId "desktop-v1").
Payload signedBodyAt(const SigningKey& key, std::string_view path, Payload payload,
                     const std::string& ts, const std::string& nonce);

// Whole seconds since 1970 on this machine's clock.
std::int64_t unixNow();

// Sends body as the JSON request body with the desktop's content type.
Result<platform::HttpReply> postJson(const std::string& url, std::string body,
                                     std::string method = "POST");

}  // namespace tavelo::testing
