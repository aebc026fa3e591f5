/*
 * Keeps each nonce both in a set for look-up and in a map ordered by time stamp for expiry;
 * admit() changes the two together under one lock.
 */
#include "nonce_cache.h"

#include <algorithm>

namespace tavelo::device {

NonceVerdict NonceCache::admit(const std::string& nonce, std::int64_t ts, std::int64_t now) {
  std::lock_guard lock(mu_);
  const std::int64_t oldestKept = now - windowSeconds_;  // kept while now <= ts + window
  while (!byTimestamp_.empty() && byTimestamp_.begin()->first < oldestKept) {
    seen_.erase(byTimestamp_.begin()->second);
    byTimestamp_.erase(byTimestamp_.begin());
  }
  // Never moves back: after now = 1000 with window 300, ts 695 stays Stale even if now = 990
  // follows.
  forgottenBelow_ = std::max(forgottenBelow_, oldestKept);
  if (ts < forgottenBelow_) return NonceVerdict::Stale;
  if (seen_.count(nonce) != 0) return NonceVerdict::Repeated;
  if (seen_.size() >= hardCap_) return NonceVerdict::Full;
  seen_.insert(nonce);
  byTimestamp_.emplace(ts, nonce);
  return NonceVerdict::Fresh;
}

std::size_t NonceCache::size() const {
  std::lock_guard lock(mu_);
  return seen_.size();
}

}  // namespace tavelo::device
