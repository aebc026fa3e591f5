// The pages' message channels: window.webkit.messageHandlers.tavelo, one per web view.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "commands/pairing.h"

namespace tavelo::gtkshell {

// The input page's channel on manager. Each message runs runUiAction one at a time, in the
// order the page posted them, on a worker thread, never on the GTK main thread. Their errors
// are shown one dialog at a time; the errors that come while it is open are counted into the
// next. A pairing request is not the input page's to make: it is dropped. onRetrying(true) is
// called when the phone's text starts catching up after an outage, onRetrying(false) when it
// no longer is; both on the worker thread. False when WebKit refuses the registration.
bool connectInputMessages(WebKitUserContentManager* manager,
                          std::function<void(bool retrying)> onRetrying);

// The pairing page's channel on manager: its requests go to onRequest, on the main thread.
// Nothing else it posts goes anywhere, least of all to the phone. False when WebKit refuses the
// registration.
bool connectPairingMessages(WebKitUserContentManager* manager,
                            std::function<void(PairingRequest)> onRequest);

}  // namespace tavelo::gtkshell
