// The signing key of the long-lived programs (the windows, tavelo-send reading standard input).
// Every command still opens, checks and reads the key file exactly as a one-shot tool does;
// only turning its bytes into a key (DPAPI, unmasking, the public point) is kept from the last
// command while the bytes read are the same. A removed, replaced or unreadable key is noticed
// by the next command, and the kept key is dropped (and wiped) with it.
#pragma once

#include <memory>
#include <mutex>

#include "core/result.h"
#include "devicelink/signing_key.h"

namespace tavelo {

class KeptSigningKey {
 public:
  // The key the stored setting holds now (the same errors as desktopPrivateKey()).
  Result<std::shared_ptr<const SigningKey>> current();

 private:
  std::mutex mu_;
  crypto::Digest stored_{};                // a digest of the bytes the key came from; not the bytes
  std::shared_ptr<const SigningKey> key_;  // its scalar is wiped when the last user drops it
};

// Turns keeping on for this process; one-shot tools never call it and read afresh each time.
void keepSigningKeyBetweenCommands();

// The key a command signs with (the same errors as desktopPrivateKey()).
Result<std::shared_ptr<const SigningKey>> commandSigningKey();

}  // namespace tavelo
