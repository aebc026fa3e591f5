// The window's steps in failure messages, the same in every window but for the way to the
// pairing code, which each shell names for its own controls ("按 F1，…" on Linux, the window
// menu on Windows).
#pragma once

#include <string>
#include <string_view>

#include "devicelink/failure_text.h"

namespace tavelo {

// The item of the window's menus that opens the pairing view again.
inline constexpr char kShowPairingMenuText[] = "显示配对二维码…";

// toPairing: how the user reaches the pairing code, without a final full stop.
FailureSteps windowFailureSteps(std::string_view toPairing);

}  // namespace tavelo
