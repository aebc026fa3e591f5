// The program's one window: title, size, icon, and the web views filling it.
#pragma once

#include <gtk/gtk.h>

namespace tavelo::gtkshell {

// Sets the product icon for every window of the program (dialogs included).
void installAppIcon();
GtkWidget* createMainWindow(GtkApplication* app);

}  // namespace tavelo::gtkshell
