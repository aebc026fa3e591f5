// The one way an error reaches the user of the GTK program: a message box of its own.
#pragma once

#include <functional>
#include <string>

namespace tavelo::gtkshell {

inline constexpr const char* kAppTitle = "Tavelo键盘";

// Callable from any thread; the dialog is built on the GTK main thread. It has no parent
// window and does not block, so several can be open at once while the window keeps working.
void showError(std::string text);
// The same, and closed() runs on the main thread once the user has closed the dialog.
void showError(std::string text, std::function<void()> closed);

}  // namespace tavelo::gtkshell
