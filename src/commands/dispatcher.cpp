#include "commands/dispatcher.h"

#include "commands/text_mirror.h"
#include "core/text/utf8.h"
#include "settings/saved_address.h"

namespace tavelo {

DeliveryResult runUiAction(const UiAction& a) {
  const std::string_view address = trimWhiteSpace(a.ip);
  if (a.action == "saveIP") return DeliveryResult::notSent(saveIP(address));
  if (a.action == "insert") return postInsert(address, a.text);
  if (a.action == "realtime") return postRealtime(address, a.text);
  if (a.action == "realtimeDelete") return postRealtimeDelete(address);
  if (a.action == "delete") return postDeleteSync(address, 1, a.text);
  if (a.action == "clear") return postClear(address, a.text);
  if (a.action == "return") {
    return postSignedReport(address, "POST", "/key/return", {{"text", a.text}});
  }
  return DeliveryResult::notSent(fail("unknown action: " + a.action));
}

Error handleUIAction(std::string_view message) {
  auto decoded = decodeUiAction(message);
  if (!decoded.ok()) return decoded.error();
  return runUiAction(*decoded).error;
}

bool isDeviceCommand(std::string_view action) {
  return action == "insert" || action == "realtime" || action == "realtimeDelete" ||
         action == "delete" || action == "clear" || action == "return";
}

}  // namespace tavelo
