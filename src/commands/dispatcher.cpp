/*
 * Finds an action by name and runs it with the address trimmed and the text untouched;
 * handleUIAction decodes the raw message first and returns only the error.
 */
#include "commands/dispatcher.h"

#include "commands/page_actions.h"
#include "core/text/utf8.h"

namespace tavelo {

DeliveryResult runUiAction(const UiAction& a) {
  const PageAction* action = findPageAction(a.action);
  if (!action) return DeliveryResult::notSent(fail("unknown action: " + a.action));
  return action->run(trimWhiteSpace(a.ip), a.text);
}

Error handleUIAction(std::string_view message) {
  auto decoded = decodeUiAction(message);
  if (!decoded.ok()) return decoded.error();
  return runUiAction(*decoded).error;
}

}  // namespace tavelo
