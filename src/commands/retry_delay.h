// The pace of a catch-up: the next attempt starts 0.5 s after the start of the first one that
// failed, and each further failure doubles the pause, up to 15 s, so a phone that is away for
// long is not flooded and one that is back soon is not kept waiting.
#pragma once

#include <algorithm>
#include <chrono>

namespace tavelo {

class RetryDelay {
 public:
  static constexpr std::chrono::milliseconds kFirst{500};
  static constexpr std::chrono::milliseconds kLongest{15000};

  explicit RetryDelay(std::chrono::milliseconds first = kFirst,
                      std::chrono::milliseconds longest = kLongest)
      : first_(first), longest_(longest), next_(first) {}

  // The pause from the start of the attempt that just failed to the start of the next one.
  std::chrono::milliseconds next() {
    const auto pause = next_;
    next_ = std::min(next_ * 2, longest_);
    return pause;
  }
  // The outage is over: the next one starts at the first pause again.
  void reset() { next_ = first_; }

 private:
  std::chrono::milliseconds first_;
  std::chrono::milliseconds longest_;
  std::chrono::milliseconds next_;
};

}  // namespace tavelo
