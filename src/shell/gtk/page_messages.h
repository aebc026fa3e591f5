// The pages' message channels: window.webkit.messageHandlers.tavelo, one per web view.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "commands/page_message_queue.h"
#include "commands/pairing.h"
#include "window/failure_notice.h"

namespace tavelo::gtkshell {

// The input page's channel on manager. Each message runs runUiAction one at a time, in the
// order the page posted them, on a worker thread, never on the GTK main thread. Their failures
// go to notice, which also hears when the phone accepts a command again. A pairing request is
// not the input page's to make: it is dropped. onRetrying is told, on the worker thread, when
// the phone's text starts or stops catching up after an outage, and why. False when WebKit
// refuses the registration.
bool connectInputMessages(WebKitUserContentManager* manager, FailureNotice& notice,
                          std::function<void(CatchUpState)> onRetrying);

// The pairing page's channel on manager: its requests go to onRequest, on the main thread.
// Nothing else it posts goes anywhere, least of all to the phone. False when WebKit refuses the
// registration.
bool connectPairingMessages(WebKitUserContentManager* manager,
                            std::function<void(PairingRequest)> onRequest);

}  // namespace tavelo::gtkshell
