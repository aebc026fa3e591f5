// The four operations of tavelo-key on the signing key setting. Each returns the text for
// standard output; the private key text itself is never part of it.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo::keytool {

// The public half in both forms the phone accepts: base64 of the 65-byte uncompressed point
// on the first line, then the PEM "PUBLIC KEY" block.
Result<std::string> generateKey(bool force);
Result<std::string> importKey(std::string_view keyText, bool force);
Result<std::string> storedPublicKey();
// Just the first line of storedPublicKey (base64 of the point), the text of the QR code.
Result<std::string> storedPublicKeyLine();
// Writes the stored key's text, in the form importKey reads, to a new file at path that only
// the user can open; something already at path is refused and left as it is. The key text
// appears nowhere else.
Error exportKey(const std::string& path);
// False when there was no key to remove.
Result<bool> removeKey();

}  // namespace tavelo::keytool
