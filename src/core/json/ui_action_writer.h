// Writer for page messages: what the input page posts to the host, built by the tools, tests and
// benches that stand in for the page.
#pragma once

#include <string>
#include <string_view>

#include "core/json/ui_action_reader.h"

namespace tavelo {

// One message as the page writes it: {"action":…,"ip":…,"text":…}, compact, every string
// escaped. decodeUiAction gives the same record back (ill-formed UTF-8 as U+FFFD).
std::string encodeUiAction(const UiAction& action);
std::string encodeUiAction(std::string_view action, std::string_view ip, std::string_view text);

}  // namespace tavelo
