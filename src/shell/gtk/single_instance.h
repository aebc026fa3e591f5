// One program per user session and settings folder: the first start owns a name on the
// session bus, a later one hands its activation to the first and ends.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace tavelo::gtkshell {

// The application id for a settings folder: two profiles (and tests with their own
// XDG_CONFIG_HOME) are two programs. "com.tavelo.keyboard.p" and 12 hex digits of a digest.
std::string applicationIdFor(const std::string& settingsFolder);

// The application, registered: gets the name of this user's settings folder on the session
// bus, or finds another process holding it (g_application_get_is_remote). Without a
// reachable session bus it runs on its own, as every start did before, and starts no bus.
GtkApplication* registerApplication();

// Brings the window forward for a later start: presented with the activation's time stamp
// (the application takes it from the start's startup notification), or marked urgent when
// the window manager does not make it active.
void bringForward(GtkWindow* window);

}  // namespace tavelo::gtkshell
