// How many columns the terminal on standard output shows, so a QR code that would wrap (and
// no longer scan) is refused instead of drawn.
#pragma once

#include <optional>

namespace tavelo::keytool {

// nullopt when standard output is no terminal (a pipe or a file) or the terminal reports no
// width: then nothing wraps that this program could know of.
std::optional<int> outputTerminalColumns();

}  // namespace tavelo::keytool
