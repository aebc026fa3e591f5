// The message box of the failures that are not a page command's: the page that cannot load, a
// crashed page process, a refused message channel. A page command's failure goes to the
// window's notice strip instead, which never takes the keyboard.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace tavelo::gtkshell {

// The window the dialogs belong to (kept above it, centred on it); main thread only.
void setErrorDialogParent(GtkWindow* window);

// Callable from any thread; the dialog is built on the GTK main thread. It does not block, so
// the window keeps working while it is open.
void showError(std::string text);

}  // namespace tavelo::gtkshell
