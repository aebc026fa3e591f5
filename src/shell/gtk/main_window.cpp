#include "shell/gtk/main_window.h"

#include <string>

#include "shell/gtk/error_dialog.h"
#include "shell/gtk/page_view.h"

namespace tavelo::gtkshell {
namespace {

constexpr int kWidth = 1500;  // logical pixels; GTK scales them on a HiDPI screen
constexpr int kHeight = 980;
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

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
  GtkWidget* view = createPageView();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);  // keys typed into the window reach the page
  return window;
}

}  // namespace tavelo::gtkshell
