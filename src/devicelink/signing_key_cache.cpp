/*
 * Supplies the key that commands sign with, either read afresh or, once keeping is turned on, from
 * one holder shared by the process. The holder still reads the setting on each call and reuses its
 * key only while the digest of the bytes matches.
 */
#include "devicelink/signing_key_cache.h"

#include <atomic>

#include "settings/signing_key_store.h"

namespace tavelo {
namespace {

std::atomic<bool> keeping{false};

KeptSigningKey& keptKey() {
  static KeptSigningKey kept;
  return kept;
}

}  // namespace

Result<std::shared_ptr<const SigningKey>> KeptSigningKey::current() {
  auto setting = readStoredKeySettingIfSet();
  std::lock_guard lock(mu_);
  if (!setting.ok() || !*setting) {
    key_.reset();
    if (!setting.ok()) return signingKeyUnreadable(setting.error());
    return signingKeyMissing();
  }
  // Taken before keyFromStoredSetting, which wipes the bytes.
  const crypto::Digest stored = crypto::sha256((*setting)->bytes);
  if (key_ && stored == stored_) {
    crypto::wipe((*setting)->bytes);
    return key_;
  }
  // Dropped before parsing, so a failure leaves no old key to reuse.
  key_.reset();
  auto key = keyFromStoredSetting(**setting);
  if (!key.ok()) return key.error();
  key_ = std::make_shared<const SigningKey>(std::move(*key));
  stored_ = stored;
  return key_;
}

void keepSigningKeyBetweenCommands() {
  keeping = true;
}

Result<std::shared_ptr<const SigningKey>> commandSigningKey() {
  if (keeping) return keptKey().current();
  auto key = desktopPrivateKey();
  if (!key.ok()) return key.error();
  return std::make_shared<const SigningKey>(std::move(*key));
}

}  // namespace tavelo
