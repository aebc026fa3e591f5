// The web view that shows the input page and nothing else.
#pragma once

#include <gtk/gtk.h>

namespace tavelo::gtkshell {

// A WebKit view with the page loaded from pageHTML(): no navigation away from it, no other
// windows, no developer tools, no file access, nothing stored on disk. Its failures are shown
// in dialogs.
GtkWidget* createPageView();

}  // namespace tavelo::gtkshell
