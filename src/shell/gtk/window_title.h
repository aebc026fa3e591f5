// The main window's title. It says whether the input page's queue is catching the phone up
// after an outage; that status lives here alone, so whatever writes the title writes it for
// the status as it stands.
#pragma once

#include <gtk/gtk.h>

namespace tavelo::gtkshell {

inline constexpr const char* kRetryingTitle = "Tavelo键盘 - 手机未响应，正在重试…";

struct WindowTitle;

// Keeps window's title for its status from now on and writes it at once; main thread only.
// Lives as long as the process: the queue's news may still be on its way when the window goes.
WindowTitle* attachWindowTitle(GtkWindow* window);

// Any thread: the status changes, and the title with it, on the main thread.
void reportRetrying(WindowTitle* title, bool retrying);

// Main thread: writes the title for the current status.
void showTitle(WindowTitle* title);

}  // namespace tavelo::gtkshell
