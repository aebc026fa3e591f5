#include "nonce_cache.h"

namespace tavelo::device {

void NonceCache::remember(const std::string& nonce) {
  if (!seen_.insert(nonce).second) return;
  order_.push_back(nonce);
  if (order_.size() > capacity_) {
    seen_.erase(order_.front());
    order_.pop_front();
  }
}

}  // namespace tavelo::device
