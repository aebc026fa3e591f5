/*
 * Turns each attempt's result into a retry decision and the next due time.
 */
#include "commands/outage.h"

namespace tavelo {

Outage::Step Outage::after(const DeliveryResult& result, Clock::time_point started) {
  if (result.failed() && result.mayPass()) {
    // Read before due_ is set, which makes ongoing() true.
    const bool first = !ongoing();
    due_ = started + delay_.next();
    return {.retry = true, .report = first};
  }
  due_.reset();
  delay_.reset();
  return {.retry = false, .report = result.failed()};
}

}  // namespace tavelo
