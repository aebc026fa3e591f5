// The page-message reader must survive any bytes, and whatever it accepts must be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json/ui_action_reader.h"
#include "core/text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const tavelo::Result<tavelo::UiAction> result = tavelo::decodeUiAction(message);
  if (!result.ok()) {
    if (result.error().message().empty()) std::abort();
    return 0;
  }
  if (!tavelo::isValidUtf8(result->action) || !tavelo::isValidUtf8(result->ip) ||
      !tavelo::isValidUtf8(result->text)) {
    std::abort();
  }
  return 0;
}
