// The one way an error reaches the user of the GTK program: a message box of its own.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace tavelo::gtkshell {

inline constexpr const char* kAppTitle = "Tavelo键盘";

// The window the dialogs belong to (kept above it, centred on it); main thread only.
void setErrorDialogParent(GtkWindow* window);

// Callable from any thread; the dialog is built on the GTK main thread. It does not block, so
// the window keeps working while it is open.
void showError(std::string text);
// The same, and closed() runs on the main thread once the user has closed the dialog.
void showError(std::string text, std::function<void()> closed);

}  // namespace tavelo::gtkshell
