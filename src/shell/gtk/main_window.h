// The program's one window: title, size, icon, and the web views filling it.
#pragma once

#include <gtk/gtk.h>

namespace tavelo::gtkshell {

// Starts loading the first window's page before the application is running, so that WebKit's
// processes start up while the application registers. Main thread, after gtk_init.
void startMainWindow();
// Builds a window of app around the views startMainWindow started, or around new ones.
GtkWidget* createMainWindow(GtkApplication* app);

}  // namespace tavelo::gtkshell
