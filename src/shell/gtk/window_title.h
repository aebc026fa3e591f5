// The main window's title (its text is the window core's windowTitle). It says whether the
// input page's queue is catching the phone up after an outage; that status lives here alone,
// so whatever writes the title writes it for the status as it stands.
#pragma once

#include <gtk/gtk.h>

#include "commands/page_message_queue.h"

namespace tavelo::gtkshell {

struct WindowTitle;

// Keeps window's title for its status from now on and writes it at once; main thread only.
// Lives as long as the process: the queue's news may still be on its way when the window goes.
WindowTitle* attachWindowTitle(GtkWindow* window);

// Any thread: the status changes, and the title with it, on the main thread.
void reportRetrying(WindowTitle* title, CatchUpState state);

// Main thread: writes the title for the current status.
void showTitle(WindowTitle* title);

}  // namespace tavelo::gtkshell
