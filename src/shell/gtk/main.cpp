// tavelo-keyboard: the Linux desktop program. One GTK window shows the input page in WebKitGTK;
// the page's messages go to the same dispatcher as everywhere else.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "devicelink/signing_key_cache.h"
#include "shell/gtk/error_dialog.h"
#include "shell/gtk/failure_steps.h"
#include "shell/gtk/main_window.h"

namespace {

void onActivate(GtkApplication* app, gpointer) {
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
  g_set_application_name(tavelo::gtkshell::kAppTitle);
  tavelo::useFailureSteps(tavelo::gtkshell::windowFailureSteps());
  // The window lives for many commands: the decoded key is kept while the file is unchanged.
  tavelo::keepSigningKeyBetweenCommands();
  // The page starts loading first: WebKit starts its processes while the application registers.
  tavelo::gtkshell::startMainWindow();
  // Not unique: every start is a window of its own with its own mirrored text, and start-up
  // never waits for, or depends on, a D-Bus session bus.
  GtkApplication* app = gtk_application_new("com.tavelo.keyboard", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(onActivate), nullptr);
  const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  // Page messages may still be running on their threads; leaving without static destructors
  // keeps them from racing torn-down globals.
  std::fflush(nullptr);
  std::_Exit(status);
}
