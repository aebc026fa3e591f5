#include "shell/gtk/page_view.h"

#include <string_view>
#include <utility>

#include "shell/gtk/error_dialog.h"
#include "shell/gtk/test_hooks.h"
#include "window/product.h"

namespace tavelo::gtkshell {
namespace {

// One view's guard. Navigations the host has started in this view and WebKit has not yet asked
// about: each host load allows its own navigation once; every other one (links, scripts,
// reloads) is refused. Lives as long as its view.
struct ViewGuard {
  std::string name;
  std::function<void()> onLoaded;
  int hostLoadsPending = 0;
  bool pageFinished = false;
};

constexpr const char* kGuardKey = "tavelo-view-guard";

// The URL a page loaded from a string has: the host passes no base URI.
constexpr std::string_view kHostPageURI = "about:blank";

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's default
  auto* guard = static_cast<ViewGuard*>(data);
  bool allowed = false;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && guard->hostLoadsPending > 0) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    allowed = uri != nullptr && uri == kHostPageURI;
  }
  if (allowed) {
    --guard->hostLoadsPending;
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no other windows
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* guard = static_cast<ViewGuard*>(data);
  guard->pageFinished = true;
  recordViewEvent(guard->name, "loaded");
  if (guard->onLoaded) guard->onLoaded();
  if (const char* script = injectedScript()) {
    webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  // Failures after the view's first page are the refused navigations themselves.
  if (!static_cast<ViewGuard*>(data)->pageFinished)
    showError(std::string("加载页面失败: ") + error->message);
  return TRUE;
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "崩溃"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "内存超限"
                                                                         : "被终止";
  showError(std::string("WebKit 页面进程异常退出 (") + why + ")，请重新打开 " + kProductName +
            "。");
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

WebKitWebContext* newPageContext() {
  // Ephemeral: the pages need no cookies, cache or storage on disk.
  return webkit_web_context_new_ephemeral();
}

GtkWidget* createPageView(WebKitWebContext* context, WebKitUserContentManager* messages,
                          const char* name, std::function<void()> onLoaded) {
  WebKitSettings* settings = pageSettings();
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              messages, "settings", settings, nullptr));
  g_object_unref(settings);

  auto* guard = new ViewGuard{name, std::move(onLoaded)};
  g_object_set_data_full(G_OBJECT(view), kGuardKey, guard,
                         [](gpointer data) { delete static_cast<ViewGuard*>(data); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), guard);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), guard);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), guard);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);
  return view;
}

void loadHostPage(GtkWidget* view, const std::string& html) {
  ++static_cast<ViewGuard*>(g_object_get_data(G_OBJECT(view), kGuardKey))->hostLoadsPending;
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), nullptr);
}

}  // namespace tavelo::gtkshell
