// `tavelo-send --stdin`: standard input mirrored to the phone line by line, catching the phone
// up by itself when it was away for a while.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "core/result.h"

namespace tavelo::send {

// How long the catch-up goes on once input has ended.
inline constexpr std::chrono::seconds kCatchUpAfterInput{30};

// Sends every batch of lines as it arrives. When a request did not get through for a reason
// that may pass, what the phone lacks is tried again as the window's queue does (see Outage)
// while input is awaited, and after input has ended for kCatchUpAfterInput at most. Each
// failure worth telling goes to `report` (one per outage, not one per attempt).
// Returns the exit status: 0 when the phone took every command in the end, an outage's
// included; 1 when it still lacks text, refused a command in a way that waiting does not
// mend, or left one unanswered (it may or may not have applied it).
int mirrorStdin(int fd, std::string_view address, const std::function<void(const Error&)>& report);

}  // namespace tavelo::send
