#include "shell/gtk/main_window.h"

#include <string>
#include <utility>

#include "shell/gtk/error_dialog.h"
#include "shell/gtk/window_size.h"
#include "shell/gtk/window_title.h"
#include "shell/gtk/window_views.h"

namespace tavelo::gtkshell {
namespace {

constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

void onShowPairing(GSimpleAction*, GVariant*, gpointer views) {
  showPairingView(static_cast<WindowViews*>(views));
}

void onFocusNotice(GSimpleAction*, GVariant*, gpointer views) {
  toggleNoticeFocus(static_cast<WindowViews*>(views));
}

// Sets the product icon for every window of the program (dialogs included).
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

// Views started ahead of the first window (startMainWindow), with their action.
struct StartedViews {
  WindowViews* views = nullptr;
  GSimpleAction* showPairing = nullptr;
};
StartedViews started;

}  // namespace

void startMainWindow() {
  if (started.views != nullptr) return;
  // F1, or the context menu's item, opens the pairing view showing the stored key. The window
  // keeps the desktop's own title bar, so the item lives in the page's context menu.
  started.showPairing = g_simple_action_new("show-pairing", nullptr);
  started.views = startWindowViews(G_ACTION(started.showPairing));
}

GtkWidget* createMainWindow(GtkApplication* app) {
  startMainWindow();  // a window after the first starts its views here
  const StartedViews mine = std::exchange(started, {});
  GtkWidget* window = gtk_application_window_new(app);
  WindowTitle* title = attachWindowTitle(GTK_WINDOW(window));
  fitToWorkArea(GTK_WINDOW(window), kMainWindowWidth, kMainWindowHeight);
  setErrorDialogParent(GTK_WINDOW(window));  // for the failures that are not a command's

  attachWindowViews(mine.views, GTK_WINDOW(window), title);
  g_signal_connect(mine.showPairing, "activate", G_CALLBACK(onShowPairing), mine.views);
  g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(mine.showPairing));
  g_object_unref(mine.showPairing);
  const char* accels[] = {"F1", nullptr};
  gtk_application_set_accels_for_action(app, "win.show-pairing", accels);
  // F6 reaches the failure notice, as in browsers their info bars; a window accelerator, so it
  // runs before the web view sees the key.
  GSimpleAction* focusNotice = g_simple_action_new("focus-notice", nullptr);
  g_signal_connect(focusNotice, "activate", G_CALLBACK(onFocusNotice), mine.views);
  g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(focusNotice));
  g_object_unref(focusNotice);
  const char* noticeAccels[] = {"F6", nullptr};
  gtk_application_set_accels_for_action(app, "win.focus-notice", noticeAccels);
  installAppIcon();  // before the window is mapped
  gtk_widget_show(window);
  return window;
}

}  // namespace tavelo::gtkshell
