// The last device address, kept in "tavelokeyboard/last_ip.txt" of the per-user config folder.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo {

Result<std::string> ipConfigPath();
// The stored address trimmed; empty (and no error) when nothing was saved yet. A link, a FIFO,
// a folder or a file of more than 4 KiB in the file's place is an error that names the file.
Result<std::string> savedIP();
Error saveIP(std::string_view address);

}  // namespace tavelo
