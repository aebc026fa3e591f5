// Per-user folders and path joining. One implementation file per platform.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo::platform {

// Per-user configuration folder: $XDG_CONFIG_HOME or $HOME/.config on Linux, %AppData% on Windows.
Result<std::string> userConfigDir();
// Per-user cache folder: $XDG_CACHE_HOME or $HOME/.cache on Linux, %LocalAppData% on Windows.
Result<std::string> userCacheDir();
// Joins with the platform separator and cleans doubled separators and dot segments.
std::string joinPath(std::initializer_list<std::string_view> parts);
std::string parentPath(std::string_view path);

}  // namespace tavelo::platform
