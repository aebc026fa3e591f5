// Runs one page message: decodes it, trims the address and carries out its action.
#pragma once

#include <string_view>

#include "core/result.h"

namespace tavelo {

Error handleUIAction(std::string_view message);
Error postInsert(std::string_view address, std::string_view text);

}  // namespace tavelo
