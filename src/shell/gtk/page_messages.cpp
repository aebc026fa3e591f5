#include "shell/gtk/page_messages.h"

#include <optional>
#include <string>
#include <utility>

#include "commands/dispatcher.h"
#include "commands/error_box_gate.h"
#include "commands/page_message_queue.h"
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

// The window's page messages and their failure dialogs. Lives as long as the process: a dialog
// may still be open when the window goes.
struct PageChannel {
  ErrorBoxGate failureBoxes{[this](std::string text) {
    // Non-modal, on the main thread: the next failure only waits for its count.
    showError(std::move(text), [this] { failureBoxes.boxClosed(); });
  }};
  PageMessageQueue queue{handleUIAction,
                         [this](const Error& e) { failureBoxes.report(windowFailureText(e)); }};
  std::function<void(PairingRequest)> onPairing;
};

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto text = messageText(webkit_javascript_result_get_js_value(result));
  if (!text) return;
  auto* channel = static_cast<PageChannel*>(data);
  if (auto request = pairingRequestOf(*text)) {
    channel->onPairing(*request);
    return;
  }
  // The main thread only hands the message over; the queue's worker waits for the device.
  if (Error error = channel->queue.post(std::move(*text))) {
    channel->failureBoxes.report(error.message());
  }
}

// The window is going: messages that have not started are dropped.
void onManagerGone(gpointer data, GObject*) {
  static_cast<PageChannel*>(data)->queue.close();
}

}  // namespace

bool connectPageMessages(WebKitUserContentManager* manager,
                         std::function<void(PairingRequest)> onPairing) {
  auto* channel = new PageChannel();
  channel->onPairing = std::move(onPairing);
  g_object_weak_ref(G_OBJECT(manager), onManagerGone, channel);
  // Connected before registering, so no message can slip past the handler.
  g_signal_connect(manager, "script-message-received::tavelo", G_CALLBACK(onMessage), channel);
  return webkit_user_content_manager_register_script_message_handler(manager, kHandlerName);
}

}  // namespace tavelo::gtkshell
