#include "shell/gtk/main_window.h"

#include <string>
#include <utility>

#include "shell/gtk/error_dialog.h"
#include "shell/gtk/single_instance.h"
#include "shell/gtk/window_size.h"
#include "shell/gtk/window_title.h"
#include "shell/gtk/window_views.h"
#include "window/window_size.h"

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

// A window on its way to the screen. Lives as long as the process, like its views, which may
// report their page after the window has gone.
struct Opening {
  GtkWidget* window = nullptr;  // weak
  WindowViews* views = nullptr;
  guint limit = 0;
  bool shown = false;
  bool forwardAsked = false;
};
constexpr char kOpeningKey[] = "tavelo-opening";

void showOpened(Opening* opening) {
  if (opening->shown || opening->window == nullptr) return;
  opening->shown = true;
  if (opening->limit != 0) g_source_remove(std::exchange(opening->limit, 0));
  if (opening->forwardAsked) {
    bringForward(GTK_WINDOW(opening->window));  // shows it, active
  } else {
    gtk_widget_show(opening->window);
  }
}

gboolean onOpeningLimit(gpointer data) {
  auto* opening = static_cast<Opening*>(data);
  opening->limit = 0;
  // The page has not loaded: the window shows whatever its views have, with the keyboard there.
  focusShownView(opening->views);
  showOpened(opening);
  return G_SOURCE_REMOVE;
}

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
  fitToWorkArea(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
  setErrorDialogParent(GTK_WINDOW(window));  // for the failures that are not a command's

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

  auto* opening = new Opening{window, mine.views};
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&opening->window));
  g_object_set_data(G_OBJECT(window), kOpeningKey, opening);
  opening->limit = g_timeout_add(kOpeningLimitMs, onOpeningLimit, opening);
  attachWindowViews(mine.views, GTK_WINDOW(window), title, [opening] { showOpened(opening); });
  return window;
}

void bringMainWindowForward(GtkWindow* window) {
  auto* opening = static_cast<Opening*>(g_object_get_data(G_OBJECT(window), kOpeningKey));
  if (opening != nullptr && !opening->shown) {
    opening->forwardAsked = true;
    return;
  }
  bringForward(window);
}

}  // namespace tavelo::gtkshell
