// Keeps the control on the program's own page: every navigation the program did not start is
// cancelled, new windows are refused, and files or links dropped from outside are not loaded.
// A page that got in would keep window.chrome.webview.postMessage and could have commands
// signed with the user's key.
#pragma once

#include <windows.h>

#include <cstdint>

#include "shell/windows/shell_services.h"

namespace tavelo::shell {

// Turns external drop off where the runtime offers ICoreWebView2Controller4; an older runtime
// without it is no error, since a dropped link is still cancelled as a navigation.
void turnOffExternalDrop(void* controller);

// Lets the pane's next navigation through: call right before the program's own
// NavigateToString in that pane.
void armNavigation(WebViewPane& pane);
// Takes back an arming whose NavigateToString failed, so nothing else slips through.
void disarmNavigation(WebViewPane& pane);

enum class CompletedNavigation {
  other,
  own,        // started by the program's own NavigateToString
  cancelled,  // cancelled by the program: its failed completion is expected and shows no box
};

// Whose the pane's completed navigation was; the program forgets its id, which completes only
// once.
CompletedNavigation completedNavigation(WebViewPane& pane, void* completedArguments);

}  // namespace tavelo::shell
