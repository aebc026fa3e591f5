// The public key the device verifies signatures with.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "platform/crypto.h"

namespace tavelo::device {

// From a file holding what `tavelo-key public` prints, or a part of it: the base64 of the
// 65-byte uncompressed point on one line, a PEM "PUBLIC KEY" block, or that line followed by
// the block (which must then name the same key); white space around them is ignored. Without
// a file, the public half of this user's signing key setting.
Result<crypto::PublicPoint> loadVerifyingKey(const std::optional<std::string>& file);

}  // namespace tavelo::device
