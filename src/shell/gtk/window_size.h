// The window's size and place on the screen it opens on.
#pragma once

#include <gtk/gtk.h>

namespace tavelo::gtkshell {

// Gives window width x height logical pixels, scaled down by min(1, work-area width / width,
// work-area height / height) to fit the work area of the monitor it opens on (the primary
// monitor, else the one at the window), and places it centred, wholly inside that area. Before
// the window is shown. On X11, once the window manager has told the title bar and borders it
// puts around the window, a frame that does not fit the work area shrinks the window by the
// frame (the same rule for the room left) and centres the frame; this happens once, at start.
void fitToWorkArea(GtkWindow* window, int width, int height);

}  // namespace tavelo::gtkshell
