// tavelo-keyboard: the Linux desktop program. One GTK window shows the input page in WebKitGTK;
// the page's messages go to the same dispatcher as everywhere else.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "devicelink/signing_key_cache.h"
#include "shell/gtk/error_dialog.h"
#include "shell/gtk/failure_steps.h"
#include "shell/gtk/main_window.h"
#include "shell/gtk/single_instance.h"
#include "window/product.h"

namespace {

// The first activation builds the window; each later start's brings it forward, text, mode
// and focus as they are (once it shows, when it still waits for its page).
void onActivate(GtkApplication* app, gpointer) {
  if (GtkWindow* open = gtk_application_get_active_window(app)) {
    tavelo::gtkshell::bringMainWindowForward(open);
    return;
  }
  tavelo::gtkshell::createMainWindow(app);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr,
                 "tavelo-keyboard: cannot open a display (DISPLAY=%s); start it from a "
                 "desktop session\n",
                 display != nullptr ? display : "");
    return 1;
  }
  g_set_application_name(tavelo::kProductName);
  tavelo::useFailureSteps(tavelo::gtkshell::windowFailureSteps());
  // The window lives for many commands: the decoded key is kept while the file is unchanged.
  tavelo::keepSigningKeyBetweenCommands();
  // Registered before any web view exists: a later start only hands its activation over.
  GtkApplication* app = tavelo::gtkshell::registerApplication();
  if (g_application_get_is_remote(G_APPLICATION(app))) {
    // Sends the activation (with this start's startup notification) and waits until it is out.
    return g_application_run(G_APPLICATION(app), 0, nullptr);
  }
  // The page starts loading before the main loop runs: WebKit starts its processes meanwhile.
  tavelo::gtkshell::startMainWindow();
  g_signal_connect(app, "activate", G_CALLBACK(onActivate), nullptr);
  const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  // Page messages may still be running on their threads; leaving without static destructors
  // keeps them from racing torn-down globals.
  std::fflush(nullptr);
  std::_Exit(status);
}
