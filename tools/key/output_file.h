// Writes what tavelo-key produces for the user (the QR code as SVG) to a file they name.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo::keytool {

// Writes data to path, replacing what was there. The path may name a device or a pipe
// (/dev/stdout), so the file is written in place rather than renamed into it; a regular file
// that could not be written completely is removed rather than left truncated. The failure
// names the file and the system's reason.
Error writeOutputFile(const std::string& path, std::string_view data);

}  // namespace tavelo::keytool
