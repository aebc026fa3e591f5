#include "shell/gtk/page_messages.h"

#include <optional>
#include <string>
#include <utility>

#include "commands/dispatcher.h"
#include "shell/gtk/test_hooks.h"

namespace tavelo::gtkshell {
namespace {

constexpr const char* kHandlerName = "tavelo";

// The page posts an object, which the dispatcher reads as its JSON text. A string is taken
// as that text itself, as the WebView2 host does. A value JSON cannot express (undefined, a
// function, a cycle) has no text and is dropped. WebKit does not keep the order of an object's
// members on the way; the dispatcher reads them by name.
std::optional<std::string> messageText(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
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

// The input page's messages. Lives as long as the process, like the notice it reports to.
struct InputChannel {
  InputChannel(FailureNotice& n, std::function<void(CatchUpState)> onRetrying)
      : notice(n),
        queue{runUiAction, [this](const Error& e) { notice.report(e); }, std::move(onRetrying),
              QueueLimits{}, [this] { notice.phoneAccepted(); }} {}

  FailureNotice& notice;
  PageMessageQueue queue;
};

void onInputMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto text = messageText(result);
  if (!text) return;
  if (pairingRequestOf(*text)) {
    recordViewEvent("input", "ignored", *text);
    return;
  }
  auto* channel = static_cast<InputChannel*>(data);
  // The main thread only hands the message over; the queue's worker waits for the device.
  if (Error error = channel->queue.post(std::move(*text))) channel->notice.report(error);
}

// The window is going: messages that have not started are dropped.
void onInputManagerGone(gpointer data, GObject*) {
  static_cast<InputChannel*>(data)->queue.close();
}

using PairingHandler = std::function<void(PairingRequest)>;

void onPairingMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto text = messageText(result);
  if (!text) return;
  if (auto request = pairingRequestOf(*text)) {
    (*static_cast<PairingHandler*>(data))(*request);
    return;
  }
  recordViewEvent("pairing", "ignored", *text);
}

bool registerHandler(WebKitUserContentManager* manager, GCallback onMessage, gpointer data,
                     GClosureNotify freeData) {
  // Connected before registering, so no message can slip past the handler.
  g_signal_connect_data(manager, "script-message-received::tavelo", onMessage, data, freeData,
                        GConnectFlags(0));
  return webkit_user_content_manager_register_script_message_handler(manager, kHandlerName);
}

}  // namespace

bool connectInputMessages(WebKitUserContentManager* manager, FailureNotice& notice,
                          std::function<void(CatchUpState)> onRetrying) {
  auto* channel = new InputChannel(notice, std::move(onRetrying));
  g_object_weak_ref(G_OBJECT(manager), onInputManagerGone, channel);
  return registerHandler(manager, G_CALLBACK(onInputMessage), channel, nullptr);
}

bool connectPairingMessages(WebKitUserContentManager* manager,
                            std::function<void(PairingRequest)> onRequest) {
  return registerHandler(
      manager, G_CALLBACK(onPairingMessage), new PairingHandler(std::move(onRequest)),
      [](gpointer data, GClosure*) { delete static_cast<PairingHandler*>(data); });
}

}  // namespace tavelo::gtkshell
