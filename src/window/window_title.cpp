/*
 * Maps the retry state to the title: both retrying states add their status, kNotRetrying leaves
 * the bare name.
 */
#include "window/window_title.h"

#include "window/product.h"

namespace tavelo {

std::string windowTitle(CatchUpState state) {
  switch (state) {
    case kRetryingUnreachable:
      return titleWith(kRetryingStatus);
    case kRetryingBusy:
      return titleWith(kBusyStatus);
    case kNotRetrying:
      break;
  }
  return std::string(kProductName);
}

}  // namespace tavelo
