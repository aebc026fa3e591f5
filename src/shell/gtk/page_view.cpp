#include "shell/gtk/page_view.h"

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "commands/pairing.h"
#include "page/pairing_page.h"
#include "shell/gtk/error_dialog.h"
#include "shell/gtk/page_messages.h"
#include "shell/gtk/test_hooks.h"

namespace tavelo::gtkshell {
namespace {

// Navigations the host has started and WebKit has not yet asked about: each host load allows
// its own navigation once; every other one (links, scripts, reloads) is refused.
int hostLoadsPending = 0;
bool pageFinished = false;

// The URL a page loaded from a string has: the host passes no base URI.
constexpr std::string_view kHostPageURI = "about:blank";

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's default
  bool allowed = false;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && hostLoadsPending > 0) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    allowed = uri != nullptr && uri == kHostPageURI;
  }
  if (allowed) {
    --hostLoadsPending;
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no other windows
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  pageFinished = true;
  markPageReady();
  recordPageLoaded();
  if (const char* script = injectedScript()) {
    webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer) {
  // Failures after the first page are the refused navigations themselves.
  if (!pageFinished) showError(std::string("加载页面失败: ") + error->message);
  return TRUE;
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "崩溃"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "内存超限"
                                                                         : "被终止";
  showError(std::string("WebKit 页面进程异常退出 (") + why + ")，请重新打开 " + kAppTitle + "。");
}

WebKitSettings* pageSettings() {
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "allow-file-access-from-file-urls", FALSE,
      "allow-universal-access-from-file-urls", FALSE, "javascript-can-open-windows-automatically",
      FALSE, "enable-back-forward-navigation-gestures", FALSE, nullptr);
  // One small form: drawing it without the GPU compositor halves the page process's memory
  // (measured 150 -> 66 MiB PSS) and needs no working GL driver.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

}  // namespace

GtkWidget* createPageView() {
  WebKitUserContentManager* messages = webkit_user_content_manager_new();
  // The view once it exists, cleared when it goes; the message channel lives on after it.
  GtkWidget** viewSlot = new GtkWidget*(nullptr);
  const auto onPairing = [viewSlot](PairingRequest request) {
    // Creating a key takes milliseconds: the main thread does it and loads the next step.
    if (*viewSlot != nullptr) loadHostPage(*viewSlot, stepHTML(handlePairingRequest(request)));
  };
  if (!connectPageMessages(messages, onPairing)) {
    showError("无法注册页面消息通道 \"tavelo\"，页面的操作不会被执行。");
  }
  // An ephemeral context: the page needs no cookies, cache or storage on disk.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitSettings* settings = pageSettings();
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              messages, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(context);
  g_object_unref(messages);
  *viewSlot = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(viewSlot));

  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);

  loadHostPage(view, stepHTML(startupStep()));
  return view;
}

void loadHostPage(GtkWidget* view, const std::string& html) {
  ++hostLoadsPending;
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), nullptr);
}

void showPairingPage(GtkWidget* view) {
  loadHostPage(view, pairingPageHTML(currentPairingView()));
}

}  // namespace tavelo::gtkshell
