#include "nonce_cache.h"

namespace tavelo::device {

NonceVerdict NonceCache::admit(const std::string& nonce, std::int64_t ts, std::int64_t now) {
  const std::int64_t oldestUsable = now - windowSeconds_;
  while (!byTimestamp_.empty() && byTimestamp_.begin()->first < oldestUsable) {
    seen_.erase(byTimestamp_.begin()->second);
    byTimestamp_.erase(byTimestamp_.begin());
  }
  if (seen_.count(nonce) != 0) return NonceVerdict::Repeated;
  if (seen_.size() >= hardCap_) return NonceVerdict::Full;
  seen_.insert(nonce);
  byTimestamp_.emplace(ts, nonce);
  return NonceVerdict::Fresh;
}

}  // namespace tavelo::device
