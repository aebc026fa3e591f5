// The rule a catch-up follows while a phone is away. An outage starts with a failure that may
// pass (nothing was sent, or the phone answered 408, 429 or 5xx) and lasts until an attempt
// ends otherwise. Only its first failure is news: the retries would repeat it. The attempts are
// paced by RetryDelay, and the next outage starts at the first pause again.
#pragma once

#include <chrono>
#include <optional>

#include "commands/retry_delay.h"
#include "devicelink/post_signed.h"

namespace tavelo {

class Outage {
 public:
  using Clock = std::chrono::steady_clock;

  // What to make of one attempt's outcome.
  struct Step {
    bool retry = false;   // the failure may pass: try again at due()
    bool report = false;  // the failure is news: an outage's first, or one waiting will not mend
  };

  explicit Outage(std::chrono::milliseconds firstRetry = RetryDelay::kFirst,
                  std::chrono::milliseconds longestRetry = RetryDelay::kLongest)
      : delay_(firstRetry, longestRetry) {}

  // The outcome of an attempt that started at `started`.
  Step after(const DeliveryResult& result, Clock::time_point started);

  bool ongoing() const { return due_.has_value(); }
  // When the next attempt is due; none while there is no outage.
  std::optional<Clock::time_point> due() const { return due_; }

 private:
  RetryDelay delay_;
  std::optional<Clock::time_point> due_;
};

}  // namespace tavelo
