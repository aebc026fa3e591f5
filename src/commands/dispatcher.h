// Runs one page message: trims the address and carries out its action.
#pragma once

#include <string_view>

#include "core/json/ui_action_reader.h"
#include "core/result.h"
#include "devicelink/post_signed.h"

namespace tavelo {

// A decoded message, with what became of its request: the window's queue decides from it
// whether the phone is away.
DeliveryResult runUiAction(const UiAction& action);

// The raw message as the page posts it, decoded here (the tools' entry).
Error handleUIAction(std::string_view message);

}  // namespace tavelo
