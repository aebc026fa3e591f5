// The process's environment variables as UTF-8 text. One implementation file per platform.
#pragma once

#include <string>

namespace tavelo::platform {

// The variable's value; empty when it is unset. On Windows the value is read as UTF-16 and
// converted, so text outside the ANSI code page arrives whole.
std::string environmentVariable(const char* name);

}  // namespace tavelo::platform
