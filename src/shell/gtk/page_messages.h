// The page's message channel: window.webkit.messageHandlers.tavelo.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "commands/pairing.h"

namespace tavelo::gtkshell {

// Registers the "tavelo" handler on manager. The pairing page's requests go to onPairing, on
// the main thread. Every other message runs handleUIAction one at a time, in the order the
// page posted them, on a worker thread, never on the GTK main thread. Their errors are shown
// one dialog at a time; the errors that come while it is open are counted into the next. False
// when WebKit refuses the registration.
bool connectPageMessages(WebKitUserContentManager* manager,
                         std::function<void(PairingRequest)> onPairing);

}  // namespace tavelo::gtkshell
