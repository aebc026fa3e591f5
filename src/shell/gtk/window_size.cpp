#include "shell/gtk/window_size.h"

#include <algorithm>
#include <cmath>

namespace tavelo::gtkshell {

void fitToWorkArea(GtkWindow* window, int width, int height) {
  GtkWidget* widget = GTK_WIDGET(window);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) {
    gtk_widget_realize(widget);
    monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(widget));
  }
  if (monitor == nullptr) {  // no screen to measure: the size as designed
    gtk_window_set_default_size(window, width, height);
    return;
  }
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const double scale = std::min(
      {1.0, static_cast<double>(area.width) / width, static_cast<double>(area.height) / height});
  const int fittedWidth = std::max(1, static_cast<int>(std::floor(width * scale)));
  const int fittedHeight = std::max(1, static_cast<int>(std::floor(height * scale)));
  gtk_window_set_default_size(window, fittedWidth, fittedHeight);
  gtk_window_move(window, area.x + (area.width - fittedWidth) / 2,
                  area.y + (area.height - fittedHeight) / 2);
}

}  // namespace tavelo::gtkshell
