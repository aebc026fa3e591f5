// Protection of a secret blob at rest for the current user: DPAPI on Windows; on Linux the
// owner-only file mode is the protection and the bytes pass unchanged.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo::platform {

Result<std::string> protectSecret(std::string_view plain);
Result<std::string> unprotectSecret(std::string_view stored);

}  // namespace tavelo::platform
