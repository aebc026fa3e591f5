// The floor tavelo-keyboard's start-up is measured against: a plain GTK window of the same size
// holding one WebKitGTK web view with WebKit's defaults, showing the input page exactly as the
// program renders it (same bytes, same base URI). It writes TAVELO_TEST_READY_FILE when that
// page has finished loading, in the program's own format. Runs until it is killed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "page/page_html.h"
#include "shell/gtk/test_hooks.h"
#include "shell/gtk/window_size.h"

namespace {

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) tavelo::gtkshell::markPageReady();
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "gtk_bare_window: cannot open a display\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  tavelo::gtkshell::fitToWorkArea(GTK_WINDOW(window), tavelo::gtkshell::kMainWindowWidth,
                                  tavelo::gtkshell::kMainWindowHeight);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  // The program loads the page from a string without a base URI, so it is about:blank.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), tavelo::pageHTML().c_str(), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
