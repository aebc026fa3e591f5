// The web views' context menu: editing and the pairing item, no page navigation.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace tavelo::gtkshell {

// Keeps only WebKit's editing items (cut, copy, paste, delete, select all, input methods,
// Unicode, emoji) in view's context menu and ends it with "显示配对二维码…", which activates
// showPairing. Back, Forward, Stop, Reload and the rest would act on the program's own pages.
// name (a string literal) is what the test hooks call the view.
void connectContextMenu(GtkWidget* view, const char* name, GAction* showPairing);

}  // namespace tavelo::gtkshell
