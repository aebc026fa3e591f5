// The program's one window: title, size, icon, and the web views filling it.
#pragma once

#include <gtk/gtk.h>

namespace tavelo::gtkshell {

// Starts loading the first window's page before the application is running, so that WebKit's
// processes start up while the application registers. Main thread, after gtk_init.
void startMainWindow();
// Builds a window of app around the views startMainWindow started, or around new ones. The
// window comes on screen once the page it opens on has loaded and has the keyboard (keys typed
// before the page exists are lost), or after kOpeningLimitMs whatever the page does, so a slow
// machine still sees its window and a failed load its message.
GtkWidget* createMainWindow(GtkApplication* app);
inline constexpr unsigned kOpeningLimitMs = 10000;

// A later start's activation: brings the window forward, or, while it still waits for its page,
// has it come forward when it shows.
void bringMainWindowForward(GtkWindow* window);

}  // namespace tavelo::gtkshell
