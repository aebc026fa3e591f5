// The web view that shows the program's own pages and nothing else.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace tavelo::gtkshell {

// A WebKit view that starts on the startup page (the pairing page while no readable signing key
// is stored, else the input page): no navigation but the host's own loads, no other windows, no
// developer tools, no file access, nothing stored on disk. Its failures are shown in dialogs.
GtkWidget* createPageView();

// Loads html in the view as the host's own page: it arms exactly one navigation, so the page
// itself still cannot navigate anywhere.
void loadHostPage(GtkWidget* view, const std::string& html);

// Shows the pairing page for the key as it is stored now; never creates or replaces a key.
void showPairingPage(GtkWidget* view);

}  // namespace tavelo::gtkshell
