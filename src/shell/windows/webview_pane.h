// One web view of the main window: a child window of the program's own that holds a WebView2
// controller, its web view, and what keeps that web view on the program's own pages. The input
// page's pane lives as long as the window; the pairing view's pane is made when first needed
// and lies over it while shown, so showing it never touches the input page.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell/windows/process_failures.h"

namespace tavelo::shell {

// The window class of the panes' own child windows, registered with the main window's.
inline constexpr wchar_t kPaneWindowClass[] = L"TaveloKeyboardPane";

struct WebViewPane {
  enum class Kind { input, pairing };

  explicit WebViewPane(Kind k) : kind(k) {}

  const Kind kind;
  // The controller's parent. The panes are siblings filling the main window's client area, so
  // their plain Win32 z-order decides which one the user sees.
  HWND window = nullptr;
  void* controller = nullptr;  // ICoreWebView2Controller
  void* webview = nullptr;     // ICoreWebView2
  // Whether the program means the pane to be seen; a hidden one is never made visible again by
  // the size checks.
  bool shown = false;
  // Whether the last page loaded into it has finished loading.
  bool loaded = false;
  // A size check asked for while the window was minimised, run once it is restored.
  bool checkWhenRestored = false;
  // Given up after a failure: its controller is closed and its events change nothing.
  bool closed = false;
  // The page to load once the web view exists.
  std::string pendingPage;
  // Which of the window's WebView2 environments it belongs to: one of an earlier environment
  // went with that environment's browser process, and its events change nothing.
  int generation = 0;
  // Whether its page hangs, and since when.
  HangWatch hang;

  // This web view's navigations that the program started itself and has not yet seen start:
  // each NavigateToString lets exactly one through; every other navigation is cancelled. Kept
  // per web view, so a load in one never lets the other navigate.
  int armedNavigations = 0;
  // Ids of its navigations cancelled so far, whose failed completion is expected and quiet.
  std::vector<std::uint64_t> cancelledNavigations;
  // Ids of its own navigations that have started and not yet completed.
  std::vector<std::uint64_t> ownNavigations;
};

}  // namespace tavelo::shell
