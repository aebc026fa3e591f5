// Nonces of accepted commands, so that a captured body cannot be played again. Bounded: the
// oldest nonce leaves first once the cache is full (a replay that old also fails the clock).
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_set>

namespace tavelo::device {

class NonceCache {
 public:
  explicit NonceCache(std::size_t capacity = 100000) : capacity_(capacity) {}
  bool contains(const std::string& nonce) const { return seen_.count(nonce) != 0; }
  void remember(const std::string& nonce);

 private:
  std::size_t capacity_;
  std::deque<std::string> order_;
  std::unordered_set<std::string> seen_;
};

}  // namespace tavelo::device
