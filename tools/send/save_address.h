// saveIP from the command line. The window saves its field as the user types, so it takes any
// text; a script saves an address once and then relies on it.
#pragma once

#include <string_view>

#include "core/result.h"

namespace tavelo::send {

// Saves the address only if a send would take it, so a mistyped one is told now rather than
// at every later send; the refusal is a send's own. Empty (after trimming) clears the saved one.
Error saveCheckedAddress(std::string_view typed);

}  // namespace tavelo::send
