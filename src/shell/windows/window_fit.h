// The main window's first size and place: its preferred size where the screen has room for it,
// else the same shape scaled down to the work area, and always wholly inside that area.
#pragma once

#include <windows.h>

namespace tavelo::shell {

// The outer rectangle for a window of the preferred size now at `current`: the size scaled by
// min(1, work width / preferred width, work height / preferred height), rounded, and moved just
// as far as it takes to lie inside `workArea`. An empty work area leaves `current` as it is.
RECT fitWindowRect(const RECT& current, const RECT& workArea, int preferredWidth,
                   int preferredHeight);

// Applies fitWindowRect with the work area of the monitor the window is on (the one nearest
// to it). Call before the window is first shown.
void fitWindowToScreen(HWND window, int preferredWidth, int preferredHeight);

}  // namespace tavelo::shell
