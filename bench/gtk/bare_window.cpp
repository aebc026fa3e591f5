// The floor tavelo-keyboard's start-up is measured against: a plain GTK window of the same size
// holding one WebKitGTK web view that shows the input page exactly as the program renders it
// (same bytes, same base URI), drawn the same way (in memory, without the GPU compositor). It
// writes TAVELO_TEST_READY_FILE when that page has finished loading, in the program's own
// format, and runs until it is killed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "page/page_html.h"
#include "shell/gtk/window_size.h"
#include "window/ready_file.h"
#include "window/window_size.h"

namespace {

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) tavelo::markWindowReady();
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "gtk_bare_window: cannot open a display\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  tavelo::gtkshell::fitToWorkArea(GTK_WINDOW(window), tavelo::kWindowWidth, tavelo::kWindowHeight);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // Without these two the engine stores web data on disk and composites with GL, which costs
  // more than the program's own view and would flatter the comparison.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  // The program loads the page from a string without a base URI, so it is about:blank.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), tavelo::pageHTML().c_str(), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
