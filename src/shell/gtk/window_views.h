// The window's two web views: the input view, whose page is loaded once and lives as long as
// the window, and the pairing view, laid over it while shown and created when first needed.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>

#include "shell/gtk/window_title.h"

namespace tavelo::gtkshell {

struct WindowViews;

// Starts the window's views before there is a window: the input page begins to load at once,
// so its WebKit processes start up while the rest of the program does. showPairing is the
// action of the views' context menus that opens the pairing view.
WindowViews* startWindowViews(GAction* showPairing);

// Puts started views into window, which they fill. Without a readable key the pairing view
// opens over the input page straight away. title is told while the input page's queue retries.
// onOpened runs once, when the page the window opens on (the pairing page when it opens at the
// start, else the input page) has finished loading and its view has the keyboard: from then on
// a key typed into the window reaches that page.
void attachWindowViews(WindowViews* views, GtkWindow* window, WindowTitle* title,
                       std::function<void()> onOpened);

// Gives the keyboard to the view the user sees, as the window's focus.
void focusShownView(WindowViews* views);

// Opens the pairing view over the input page, on the pairing page for the key as it is stored
// now; never creates or replaces a key. The input page keeps running behind it, untouched.
void showPairingView(WindowViews* views);

// F6: the keyboard into the failure notice while it shows, or back to the page from it.
void toggleNoticeFocus(WindowViews* views);

}  // namespace tavelo::gtkshell
