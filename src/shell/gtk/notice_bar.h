// The strip between the title bar and the page that tells of failed page commands. Unlike a
// dialog it never takes the keyboard: keys typed while it appears or changes go on into the
// page. F6 takes the keyboard into it and back; Enter or Esc there, or its button, closes it.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "window/failure_notice.h"

namespace tavelo::gtkshell {

struct NoticeBar;

// Made before the window, without its widgets yet: the input page's queue reports into it from
// its first message. Main thread; lives as long as the process.
NoticeBar* newNoticeBar();

// What the queue tells; any thread.
FailureNotice& failureNotice(NoticeBar* bar);

// Makes the strip, hidden until a failure, at the top of box, above what follows it. giveBack
// hands the keyboard to the view the user sees, its focused element as it was. Main thread.
void placeNoticeBar(NoticeBar* bar, GtkBox* box, std::function<void()> giveBack);

// F6: into the strip while it shows, or back to the page from it.
void toggleNoticeFocus(NoticeBar* bar);

}  // namespace tavelo::gtkshell
