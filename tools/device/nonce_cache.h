// Nonces of accepted commands, so that a captured body cannot be played again. A nonce is
// kept while its command's time stamp could still pass the clock check, and forgotten once
// that time stamp is more than the clock window old: a replay then fails as stale. Memory
// is thus bounded by the rate of valid commands; the hard cap is only a backstop, and a full
// cache refuses new commands rather than forget a nonce that could still be replayed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>

namespace tavelo::device {

enum class NonceVerdict { Fresh, Repeated, Full };

class NonceCache {
 public:
  NonceCache(std::int64_t windowSeconds, std::size_t hardCap)
      : windowSeconds_(windowSeconds), hardCap_(hardCap) {}

  // Forgets nonces whose ts is more than the window before now, then remembers nonce (with
  // its command's ts) unless it is already known or the cache is full.
  NonceVerdict admit(const std::string& nonce, std::int64_t ts, std::int64_t now);
  std::size_t size() const { return seen_.size(); }

 private:
  std::int64_t windowSeconds_;
  std::size_t hardCap_;
  std::multimap<std::int64_t, std::string> byTimestamp_;
  std::unordered_set<std::string> seen_;
};

}  // namespace tavelo::device
