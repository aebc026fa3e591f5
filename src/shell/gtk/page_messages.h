// The page's message channel: window.webkit.messageHandlers.tavelo.
#pragma once

#include <webkit2/webkit2.h>

namespace tavelo::gtkshell {

// Registers the "tavelo" handler on manager. Each message runs handleUIAction on a thread of
// its own, never on the GTK main thread; a returned error is shown in a dialog. False when
// WebKit refuses the registration.
bool connectPageMessages(WebKitUserContentManager* manager);

}  // namespace tavelo::gtkshell
