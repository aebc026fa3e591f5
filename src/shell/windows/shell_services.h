// What the window and the WebView2 host share: the app record, the private window message,
// the error box, the title setter and text conversion at the platform boundary.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/error_box_gate.h"
#include "commands/error_box_thread.h"
#include "commands/page_message_queue.h"
#include "core/result.h"

namespace tavelo::shell {

struct ComHandler;
struct ComHandlerTable;

// The error box of a page message's failure (showWindowsError's box), on the thread that waits
// for it.
void showPageFailureBox(const std::string& text);

// Asks the window to check the WebView2 control once more after the queued messages.
inline constexpr UINT wmEnsureVisible = WM_USER + 1;

// The system-menu item that opens the pairing page again. Below 0xF000, where the system's own
// commands live, and with the low four bits clear, which Windows keeps for itself.
inline constexpr UINT kShowPairingCommand = 0x0110;
inline constexpr std::string_view kShowPairingMenuText = "显示配对二维码…";

inline constexpr std::string_view kAppTitle = "Tavelo键盘";

// The one instance of the window and its WebView2 objects. Created once, never freed, and
// touched only on the main thread.
struct WindowsWebViewApp {
  HWND hwnd = nullptr;
  void* environment = nullptr;  // ICoreWebView2Environment
  void* controller = nullptr;   // ICoreWebView2Controller
  void* webview = nullptr;      // ICoreWebView2
  // Every callback object handed to WebView2, kept for the life of the process.
  std::vector<std::unique_ptr<ComHandler>> handlers;
  // Navigations the program started itself and has not yet seen start: each NavigateToString
  // lets exactly one through; every other navigation is cancelled.
  int armedNavigations = 0;
  // Ids of the navigations cancelled so far, whose failed completion is expected and quiet.
  std::vector<std::uint64_t> cancelledNavigations;
  // Ids of the program's own navigations that have started and not yet completed.
  std::vector<std::uint64_t> ownNavigations;
  // The failures of page messages: one box at a time, on a thread of its own, because a box
  // blocks the thread that shows it. Declared before the queue that reports to it.
  ErrorBoxThread pageFailureBoxes{showPageFailureBox};
  // The page's messages, one at a time in the page's order, on the queue's worker.
  PageMessageQueue pageMessages{
      handleUIAction, [this](const Error& e) { pageFailureBoxes.report(windowFailureText(e)); }};

  ComHandler* keepHandler(const ComHandlerTable* table);
  Error createWebView();
  // Loads a page the program rendered itself, arming its one allowed navigation.
  Error loadPage(const std::string& html);
  // The pairing page as the stored key stands now; nothing before the web view exists.
  void showPairingPage();
  void resize();
  void ensureVisible();
};

// Set once by runApp before the window exists; read only on the main thread.
extern WindowsWebViewApp* currentApp;

// A message box without owner: blocks only the calling thread, from any thread.
void showWindowsError(const Error& error);
void setWindowTitle(HWND window, std::string_view title);

// UTF-8 (WTF-8) to NUL-terminated UTF-16. A NUL inside the text would cut it short at the
// platform, so it becomes U+FFFD. Keep the result alive for the duration of the call.
std::wstring utf16Ptr(std::string_view text);
// NUL-terminated UTF-16 to UTF-8; unpaired surrogates keep their WTF-8 form. Null gives "".
std::string utf16PtrToString(const wchar_t* p);

}  // namespace tavelo::shell
