#include "shell/gtk/main_window.h"

#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/error_dialog.h"
#include "shell/gtk/page_view.h"

namespace tavelo::gtkshell {
namespace {

constexpr int kWidth = 1500;  // logical pixels; GTK scales them on a HiDPI screen
constexpr int kHeight = 980;
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
constexpr const char* kShowPairingLabel = "显示配对二维码…";

void onShowPairing(GSimpleAction*, GVariant*, gpointer view) {
  showPairingPage(GTK_WIDGET(view));
}

// The page's context menu ends with the pairing item: a window with no title-bar menu of its
// own keeps its size and title bar as the desktop draws them.
gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer action) {
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                       G_ACTION(action), kShowPairingLabel, nullptr));
  return FALSE;  // WebKit shows the menu
}

}  // namespace

void installAppIcon() {
  GList* icons = nullptr;
  for (int size : kIconSizes) {
    const std::string path = "/com/tavelo/keyboard/icons/" + std::to_string(size) + ".png";
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource(path.c_str(), nullptr)) {
      icons = g_list_append(icons, icon);
    }
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

GtkWidget* createMainWindow(GtkApplication* app) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), kAppTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  setErrorDialogParent(GTK_WINDOW(window));
  GtkWidget* view = createPageView();
  gtk_container_add(GTK_CONTAINER(window), view);

  // F1 or the context menu's item opens the pairing page again, showing the stored key.
  GSimpleAction* showPairing = g_simple_action_new("show-pairing", nullptr);
  g_signal_connect(showPairing, "activate", G_CALLBACK(onShowPairing), view);
  g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(showPairing));
  const char* accels[] = {"F1", nullptr};
  gtk_application_set_accels_for_action(app, "win.show-pairing", accels);
  g_signal_connect_data(
      view, "context-menu", G_CALLBACK(onContextMenu), showPairing,
      reinterpret_cast<GClosureNotify>(+[](gpointer action, GClosure*) { g_object_unref(action); }),
      GConnectFlags(0));
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);  // keys typed into the window reach the page
  return window;
}

}  // namespace tavelo::gtkshell
