#include "shell/gtk/window_size.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tavelo::gtkshell {
namespace {

struct Size {
  int width = 0, height = 0;
};

// width x height scaled by min(1, room width / width, room height / height).
Size scaledToFit(int width, int height, int roomWidth, int roomHeight) {
  const double scale = std::min(
      {1.0, static_cast<double>(roomWidth) / width, static_cast<double>(roomHeight) / height});
  return {std::max(1, static_cast<int>(std::floor(width * scale))),
          std::max(1, static_cast<int>(std::floor(height * scale)))};
}

// What the window was fitted to, kept on it until the window manager has framed it.
struct Fit {
  GdkRectangle area{};
  Size designed;
};
constexpr char kFitKey[] = "tavelo-fit-to-work-area";

// The title bar and borders the window manager adds, in logical pixels.
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};

GdkAtom frameExtentsAtom() {
  return gdk_atom_intern_static_string("_NET_FRAME_EXTENTS");
}

// The frame as the window manager announced it on the window; nullopt while it has not.
std::optional<FrameExtents> frameExtents(GdkWindow* window) {
  GdkAtom type = GDK_NONE;
  int format = 0, length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(window, frameExtentsAtom(), GDK_NONE, 0, 4 * 4, FALSE, &type, &format,
                        &length, &data))
    return std::nullopt;
  std::optional<FrameExtents> extents;
  // Xlib hands 32-bit items over as longs.
  if (type == gdk_atom_intern_static_string("CARDINAL") && format == 32 &&
      length >= static_cast<int>(4 * sizeof(long))) {
    long device[4];
    std::copy_n(reinterpret_cast<const long*>(data), 4, device);
    const long scale = gdk_window_get_scale_factor(window);
    const auto logical = [&](long pixels) {
      return static_cast<int>((std::max(0L, pixels) + scale - 1) / scale);
    };
    extents = FrameExtents{logical(device[0]), logical(device[1]), logical(device[2]),
                           logical(device[3])};
  }
  g_free(data);
  return extents;
}

gboolean onFramePropertyNotify(GtkWidget* widget, GdkEventProperty* event, gpointer);
gboolean onFirstMap(GtkWidget* widget, GdkEvent*, gpointer);

void stopWatchingFrame(GtkWidget* widget) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(onFramePropertyNotify),
                                       nullptr);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(onFirstMap), nullptr);
  g_object_set_data(G_OBJECT(widget), kFitKey, nullptr);
}

// When the frame does not fit the work area, shrinks the window by the frame and centres the
// frame. A frame that fits leaves the window as it was given.
void fitFrame(GtkWindow* window, const Fit& fit, const FrameExtents& frame) {
  const int frameWidth = frame.left + frame.right;
  const int frameHeight = frame.top + frame.bottom;
  const Size given =
      scaledToFit(fit.designed.width, fit.designed.height, fit.area.width, fit.area.height);
  if (given.width + frameWidth <= fit.area.width && given.height + frameHeight <= fit.area.height)
    return;
  const Size client = scaledToFit(fit.designed.width, fit.designed.height,
                                  fit.area.width - frameWidth, fit.area.height - frameHeight);
  gtk_window_resize(window, client.width, client.height);
  // The default gravity places the frame's top-left corner.
  gtk_window_move(window, fit.area.x + (fit.area.width - client.width - frameWidth) / 2,
                  fit.area.y + (fit.area.height - client.height - frameHeight) / 2);
}

// The window manager tells its frame once it has taken the window, before or after the map.
gboolean onFramePropertyNotify(GtkWidget* widget, GdkEventProperty* event, gpointer) {
  if (event->atom != frameExtentsAtom() || event->state != GDK_PROPERTY_NEW_VALUE) return FALSE;
  const auto* fit = static_cast<const Fit*>(g_object_get_data(G_OBJECT(widget), kFitKey));
  if (const auto frame = frameExtents(event->window); fit != nullptr && frame.has_value()) {
    fitFrame(GTK_WINDOW(widget), *fit, *frame);
  }
  stopWatchingFrame(widget);
  return FALSE;
}

// No window manager, or one that never tells its frame: nothing to wait for.
gboolean onFirstMap(GtkWidget* widget, GdkEvent*, gpointer) {
  if (!gdk_x11_screen_supports_net_wm_hint(gtk_widget_get_screen(widget), frameExtentsAtom())) {
    stopWatchingFrame(widget);
  }
  return FALSE;
}

// On X11 the window manager's title bar and borders come on top of the window's size; the
// frame, once told, decides whether the window still fits.
void watchFrame(GtkWindow* window, const Fit& fit) {
  GtkWidget* widget = GTK_WIDGET(window);
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget))) return;
  g_object_set_data_full(G_OBJECT(window), kFitKey, new Fit(fit),
                         [](gpointer data) { delete static_cast<Fit*>(data); });
  gtk_widget_add_events(widget, GDK_PROPERTY_CHANGE_MASK);
  g_signal_connect(window, "property-notify-event", G_CALLBACK(onFramePropertyNotify), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(onFirstMap), nullptr);
}

}  // namespace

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
  const Size client = scaledToFit(width, height, area.width, area.height);
  gtk_window_set_default_size(window, client.width, client.height);
  gtk_window_move(window, area.x + (area.width - client.width) / 2,
                  area.y + (area.height - client.height) / 2);
  watchFrame(window, Fit{area, {width, height}});
}

}  // namespace tavelo::gtkshell
