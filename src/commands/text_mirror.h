// Realtime mirroring: per device address, the text last mirrored there, so that only the
// change travels. Commands of the mirroring for one address reach the device in the order in
// which their records were written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo {

void setRealtimeText(std::string_view address, std::string_view text);
Error postRealtime(std::string_view address, std::string_view text);
Error postDelete(std::string_view address, std::int64_t count);
Error postDeleteSync(std::string_view address, std::int64_t count, std::string_view text);
Error postRealtimeDelete(std::string_view address);
Error postClear(std::string_view address, std::string_view text);

// The text recorded for an address (empty when there is none). For tests and tools.
std::string realtimeTextFor(std::string_view address);

}  // namespace tavelo
