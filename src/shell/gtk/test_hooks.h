// Hooks for the GTK tests, each switched on by an environment variable and inert without it.
// Main thread only. They exist only in builds with TAVELO_TEST_HOOKS: a shipped program never
// runs a script from its environment in a page that can send signed commands. The ready file,
// in every build, is the window core's (window/ready_file.h).
#pragma once

#include <string_view>

namespace tavelo::gtkshell {

// TAVELO_TEST_DIALOG_LOG: every dialog shown, and every dialog closed, is appended as one JSON
// line {"event": "shown" or "closed", "title", "text", "parent"}, parent being the title of
// the window the dialog is kept above (empty for none).
void recordDialog(std::string_view title, std::string_view text, std::string_view parent);
void recordDialogClosed(std::string_view title, std::string_view text);
// TAVELO_TEST_VIEW_LOG: what the window's views ("input", "pairing") do, one JSON line each
// {"view", "event", "detail"}, so tests know when a step is there: "loaded" (a page the host
// loaded has finished loading), "shown" (the view came to the front), "ignored" (detail: a
// message the view's channel dropped) and "menu" (detail: the context menu as it opens, the
// items' actions by name, "-" for a separator).
void recordViewEvent(std::string_view view, std::string_view event, std::string_view detail = {});
// TAVELO_TEST_VIEW_LOG also gets the notice strip: {"view": "notice", "event": "shown", "role",
// "detail"} each time it shows or changes (role and detail as assistive technology reads them:
// the accessible role's name and the accessible name, every line of the notice),
// {"view": "notice", "event": "closed"}, and {"view": "notice", "event": "button", "detail":
// "X,Y"}, the close button's centre on the screen each time it is laid out.
void recordNotice(std::string_view event, std::string_view role, std::string_view name);
void recordNoticeButton(int x, int y);
// TAVELO_TEST_TITLE_LOG: every title the main window is given, one JSON line {"title"} each.
void recordWindowTitle(std::string_view title);
// TAVELO_TEST_INJECT_SCRIPT: a script the tests run in each page the host loads, in either
// view, once it has loaded; nullptr when unset.
const char* injectedScript();

}  // namespace tavelo::gtkshell
