// The public key the device verifies signatures with.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "platform/crypto.h"

namespace tavelo::device {

// From a file holding a PEM "PUBLIC KEY" block or the base64 of the 65-byte uncompressed
// point; without a file, the public half of this user's signing key setting.
Result<crypto::PublicPoint> loadVerifyingKey(const std::optional<std::string>& file);

}  // namespace tavelo::device
