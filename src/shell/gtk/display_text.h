// Text for GTK's labels, which take NUL-terminated UTF-8: a device's reply quoted in an error
// may be neither.
#pragma once

#include <string>

namespace tavelo::gtkshell {

// Ill-formed UTF-8 and NUL characters become U+FFFD.
std::string displayable(const std::string& text);

}  // namespace tavelo::gtkshell
