#include "shell/gtk/page_messages.h"

#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "commands/dispatcher.h"
#include "shell/gtk/error_dialog.h"

namespace tavelo::gtkshell {
namespace {

constexpr const char* kHandlerName = "tavelo";

// The page posts an object, which the dispatcher reads as its JSON text. A string is taken
// as that text itself, as the WebView2 host does. A value JSON cannot express (undefined, a
// function, a cycle) has no text and is dropped. WebKit does not keep the order of an object's
// members on the way; the dispatcher reads them by name.
std::optional<std::string> messageText(JSCValue* value) {
  if (jsc_value_is_string(value)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data == nullptr ? "" : std::string(data, size));
    g_bytes_unref(bytes);
    return text;
  }
  char* json = jsc_value_to_json(value, 0);
  if (json == nullptr) {
    jsc_context_clear_exception(jsc_value_get_context(value));
    return std::nullopt;
  }
  std::string text(json);
  g_free(json);
  return text;
}

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  auto text = messageText(webkit_javascript_result_get_js_value(result));
  if (!text) return;
  try {
    // The main thread never waits for the device: no queue, no order among messages.
    std::thread([message = std::move(*text)] {
      if (Error error = handleUIAction(message)) showError(error.message());
    }).detach();
  } catch (const std::system_error& e) {
    showError(std::string("无法处理页面消息: ") + e.what());
  }
}

}  // namespace

bool connectPageMessages(WebKitUserContentManager* manager) {
  // Connected before registering, so no message can slip past the handler.
  g_signal_connect(manager, "script-message-received::tavelo", G_CALLBACK(onMessage), nullptr);
  return webkit_user_content_manager_register_script_message_handler(manager, kHandlerName);
}

}  // namespace tavelo::gtkshell
