// The program's entry on Windows: the main window, its procedure and the message loop.
#pragma once

#include <windows.h>

#include "core/result.h"

namespace tavelo {

// Start-up, message loop and shutdown on the calling thread; returns when the window is closed,
// start-up has failed (the failure has been shown by then), or the user's window is open
// already (it has been asked forward).
void Run();

namespace shell {

void runApp();
Result<HWND> createMainWindow();
// "显示配对二维码…" at the end of the window's system menu, after a separator.
void addPairingMenuItem(HWND window);
// Icon group 1 of the executable, else "AppIcon.ico" beside it; nullptr when neither exists.
HICON loadAppIcon(HINSTANCE instance);
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The web views' panes leave everything to the system.
LRESULT CALLBACK paneWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace shell
}  // namespace tavelo
