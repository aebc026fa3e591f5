#include "commands/dispatcher.h"

#include "commands/text_mirror.h"
#include "core/json/ui_action_reader.h"
#include "core/text/utf8.h"
#include "devicelink/post_signed.h"
#include "settings/saved_address.h"

namespace tavelo {

Error postInsert(std::string_view address, std::string_view text) {
  if (text.empty()) return {};
  return postSigned(address, "POST", "/insert", {{"text", std::string(text)}});
}

Error handleUIAction(std::string_view message) {
  auto decoded = decodeUiAction(message);
  if (!decoded.ok()) return decoded.error();
  const UiAction& a = *decoded;
  const std::string_view address = trimWhiteSpace(a.ip);

  if (a.action == "saveIP") return saveIP(address);
  if (a.action == "insert") return postInsert(address, a.text);
  if (a.action == "realtime") return postRealtime(address, a.text);
  if (a.action == "realtimeDelete") return postRealtimeDelete(address);
  if (a.action == "delete") return postDeleteSync(address, 1, a.text);
  if (a.action == "clear") return postClear(address, a.text);
  if (a.action == "return") return postSigned(address, "POST", "/key/return", {{"text", a.text}});
  return fail("unknown action: " + a.action);
}

}  // namespace tavelo
