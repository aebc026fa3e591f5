// Nonces of accepted commands, so that a captured body cannot be played again. A nonce is
// kept until its command's own time stamp is more than the clock window old (now > ts + W):
// from then on the clock check refuses the body as stale, so forgetting it is safe. Memory is
// thus bounded by the rate of valid commands; the hard cap is only a backstop, and a full
// cache refuses new commands rather than forget a nonce that could still be replayed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>

namespace tavelo::device {

enum class NonceVerdict { Fresh, Repeated, Stale, Full };

class NonceCache {
 public:
  NonceCache(std::int64_t windowSeconds, std::size_t hardCap)
      : windowSeconds_(windowSeconds), hardCap_(hardCap) {}

  // One atomic step: forgets the nonces whose ts + window is before now, then remembers nonce
  // (with its command's ts) unless it is known, the cache is full, or ts is older than what
  // has already been forgotten. now is the same clock reading that passed the window check.
  // Requests race to the lock in any order, so an earlier reading may arrive after a later
  // one has already forgotten nonces of its ts: such a command is Stale, never Fresh.
  NonceVerdict admit(const std::string& nonce, std::int64_t ts, std::int64_t now);
  std::size_t size() const;

 private:
  const std::int64_t windowSeconds_;
  const std::size_t hardCap_;
  mutable std::mutex mu_;
  // Every nonce with a ts below this may have been forgotten.
  std::int64_t forgottenBelow_ = std::numeric_limits<std::int64_t>::min();
  std::multimap<std::int64_t, std::string> byTimestamp_;
  std::unordered_set<std::string> seen_;
};

}  // namespace tavelo::device
