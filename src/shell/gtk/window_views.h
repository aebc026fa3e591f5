// The window's two web views: the input view, whose page is loaded once and lives as long as
// the window, and the pairing view, laid over it while shown and created when first needed.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "shell/gtk/window_title.h"

namespace tavelo::gtkshell {

struct WindowViews;

// Fills window with the views. The input page is loaded at once; without a readable key the
// pairing view opens over it straight away. showPairing is the action of the views' context
// menus that opens the pairing view; title is told while the input page's queue retries.
WindowViews* addWindowViews(GtkWindow* window, GAction* showPairing, WindowTitle* title);

// Opens the pairing view over the input page, on the pairing page for the key as it is stored
// now; never creates or replaces a key. The input page keeps running behind it, untouched.
void showPairingView(WindowViews* views);

}  // namespace tavelo::gtkshell
