#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

namespace tavelo::platform {

// Fills out with bytes from the operating system's cryptographic random source.
Error randomBytes(std::uint8_t* out, std::size_t n);

}  // namespace tavelo::platform
