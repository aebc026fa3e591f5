// The pairing page: shown over the input page until a signing key exists, it creates the key on
// the user's word and shows its public half as a QR code for the phone to scan.
#pragma once

#include <string>
#include <string_view>

namespace tavelo {

struct PairingView {
  enum class State {
    NoKey,       // explains the key; "创建签名密钥" or "以后再说"
    KeyShown,    // the public key as QR code and text, the key id, on to the input page
    Unreadable,  // a stored key that cannot be read: its error; recreated only on confirmation
  };
  State state = State::NoKey;
  std::string publicKey;  // KeyShown: base64 of the 65-byte point, the QR code's exact text
  std::string keyId;      // KeyShown: the key id sent with every command
  std::string message;  // NoKey: why creating failed (empty: nothing failed); Unreadable: the error
  std::string failure;  // Unreadable: why recreating failed (empty: nothing failed)
};

// The template exactly as built into the program, placeholders included.
std::string_view pairingTemplate();

// The page for the view. Every text from outside (key id, messages) is escaped; a public key
// that cannot be drawn as a QR code leaves the code out and says so.
std::string pairingPageHTML(const PairingView& view);

}  // namespace tavelo
