// The main window's title for the state it is in: the program's name, and whether and why the
// input page's queue is catching the phone up after an outage.
#pragma once

#include <string>
#include <string_view>

#include "commands/page_message_queue.h"

namespace tavelo {

// What the title adds while the page's text is being retried: the phone did not answer, or it
// answered that it cannot take commands now (408, 429, 5xx).
inline constexpr char kRetryingStatus[] = "手机未响应，正在重试…";
inline constexpr char kBusyStatus[] = "手机暂时无法处理，正在重试…";

std::string windowTitle(CatchUpState state);

}  // namespace tavelo
