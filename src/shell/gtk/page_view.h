// A web view that shows the program's own pages and nothing else; the window has two of them.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace tavelo::gtkshell {

// A WebKit view in context whose pages talk through messages: no navigation but the host's own
// loads, no other windows, no developer tools, no file access. name ("input", "pairing") is
// what the test hooks call it. onLoaded runs on the main thread each time a page the host
// loaded has finished loading. Its failures are shown in dialogs. Nothing is loaded yet: the
// guards are in place before the first load.
GtkWidget* createPageView(WebKitWebContext* context, WebKitUserContentManager* messages,
                          const char* name, std::function<void()> onLoaded);

// Loads html in the view as the host's own page: it arms exactly one navigation of this view,
// so the page itself still cannot navigate anywhere.
void loadHostPage(GtkWidget* view, const std::string& html);

// The context the window's views share: web data in memory only, nothing stored on disk.
WebKitWebContext* newPageContext();

}  // namespace tavelo::gtkshell
