// What the window and the WebView2 host share: the app record, the private window messages,
// the error box, the title setter and text conversion at the platform boundary.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/page_message_queue.h"
#include "commands/pairing.h"
#include "core/result.h"
#include "shell/windows/early_keys.h"
#include "shell/windows/notice_strip.h"
#include "shell/windows/webview_pane.h"
#include "window/failure_notice.h"
#include "window/page_stack.h"

namespace tavelo::shell {

struct ComHandler;
struct ComHandlerTable;

// Asks the window to check a web view once more after the queued messages; wParam is the
// pane's address.
inline constexpr UINT wmEnsureVisible = WM_USER + 1;
// The queue's worker tells the window whether and why it is catching the phone up (wParam: a
// CatchUpState). Posted, so the title is only ever written on the window's thread, in the order
// the changes happened.
inline constexpr UINT wmRetryingChanged = WM_USER + 2;
// The failure notice changed, on whichever thread: the window shows its content anew.
inline constexpr UINT wmNoticeChanged = WM_USER + 3;
// The browser process has exited: the web views are made anew once its event has returned.
inline constexpr UINT wmRemakeWebViews = WM_USER + 4;

// The keys of the notice strip's page notices.
enum PageNoticeKey : int { kHangNotice = 1, kReloadedNotice, kRemakeNotice, kUnreadableNotice };

// The system-menu item that opens the pairing page again. Below 0xF000, where the system's own
// commands live, and with the low four bits clear, which Windows keeps for itself.
inline constexpr UINT kShowPairingCommand = 0x0110;

// The one instance of the window and its WebView2 objects. Created once, never freed, and
// touched only on the main thread, but for what the queue's worker calls (postRetrying and the
// notice).
struct WindowsWebViewApp {
  HWND hwnd = nullptr;
  void* environment = nullptr;  // ICoreWebView2Environment
  // Every pane made, kept for the life of the process like the callback objects that name them.
  std::vector<std::unique_ptr<WebViewPane>> panes;
  // The input page's pane, made with the window's first web view.
  WebViewPane* input = nullptr;
  // The pairing view's pane, made when it is first needed; null again after it failed.
  WebViewPane* pairing = nullptr;
  // Whether the pairing view is what the user sees (or will see once it exists).
  PageStack pages;
  // The environment the panes are made in now; counts up each time its browser process exits.
  int generation = 0;
  // The web views are being made again after their browser process exited: a failure of the
  // chain goes to the notice, since the window lives on, until the input page has loaded.
  bool remaking = false;
  RemakeBudget remakes;
  // Every callback object handed to WebView2, kept for the life of the process.
  std::vector<std::unique_ptr<ComHandler>> handlers;
  // Whether and why the queue is catching the phone up; the title says so.
  CatchUpState retrying = kNotRetrying;
  // Where other threads post wmRetryingChanged and wmNoticeChanged: the window once it exists,
  // null again once it is being destroyed. Declared before the notice and the queue.
  std::atomic<HWND> postTarget{nullptr};
  // The strip that shows the notice, between the title bar and the web views.
  NoticeStrip strip;
  // The failures of page messages. Never a box: a box would take the keyboard from the page
  // while the user types. Declared before the queue that reports to it.
  FailureNotice notice{[this] { post(wmNoticeChanged, 0); }};
  // What the user types into the window before the input page can take it.
  EarlyKeys earlyKeys;
  // ExecuteScript of kept keys is on its way; the page gets the keyboard once it has run.
  bool typingEarlyKeys = false;
  // The page's messages, one at a time in the page's order, on the queue's worker.
  PageMessageQueue pageMessages{runUiAction, [this](const Error& e) { notice.report(e); },
                                [this](CatchUpState state) { postRetrying(state); }, QueueLimits{},
                                [this] { notice.phoneAccepted(); }};

  // Writes the title for the window's state to the window; whatever settles the title after
  // start-up goes through here.
  void showTitle();
  // Any thread: hands a message to the window's thread, if the window is there.
  void post(UINT message, WPARAM wParam);
  // On the queue's worker: hands the change to the window's thread.
  void postRetrying(CatchUpState state);
  // On the window's thread, for wmRetryingChanged.
  void setRetrying(CatchUpState state);

  // The strip in the window, hidden; a failure is a start-up failure.
  Error createStrip();
  // On the window's thread, for wmNoticeChanged: the strip shows the notice as it is now, and
  // the web views make room for it or take the room back.
  void showNotice();
  // The user closed the notice from the strip.
  void closeNotice();
  // The keyboard leaves the strip for the web view the user sees.
  void leaveStrip();
  // F6 in a web view while the strip shows: the keyboard goes to its technical text (or its
  // close button while it has none).
  void enterStrip();
  // Where the panes go: the client area below the strip.
  RECT paneArea();

  // A callback object; `pane` is the web view whose events it handles (none for the
  // environment's).
  ComHandler* keepHandler(const ComHandlerTable* table, WebViewPane* pane = nullptr);
  // A pane with its child window over the pane area, shown for the input page and
  // hidden for the pairing view until it is opened.
  Result<WebViewPane*> newPane(WebViewPane::Kind kind);
  Error createWebView();
  // Asks the environment for the pane's controller; the rest follows in its completion.
  Error createController(WebViewPane& pane);
  // Loads a page the program rendered itself into the pane, arming its one allowed navigation.
  Error loadPage(WebViewPane& pane, const std::string& html);
  // The pairing page as the stored key stands now, over the input page; nothing before the
  // input page's web view exists.
  void showPairingPage();
  // Shows the pairing view with this page over the input page, making it first if need be.
  void openPairingView(const std::string& html);
  // Puts the pairing view on top, visible and focused.
  void showPairingPane();
  // Hides the pairing view and gives the keyboard back to the input page as it was.
  void closePairingView();
  // One request of the pairing page: the next pairing page in its view, or back to the input
  // page.
  void runPairingRequest(PairingRequest request);
  // Closes the pane's controller after a failure; the pairing view is made anew when next
  // needed.
  void giveUpPane(WebViewPane& pane);
  // The pane the user sees.
  WebViewPane* shownPane();
  // Gives the keyboard to the web view the user sees, once it is there; the input page gets it
  // only once the keys typed before it had loaded are in it.
  void focusShownPane();
  // A character the window received (WM_CHAR) while no page could take it, with whether Shift
  // was down; true when it was kept for the input page.
  bool keepEarlyKey(wchar_t unit, bool shift);
  // The same for Alt pressed and released alone, the page's mode key.
  bool keepEarlyModeKey();
  // The input page has loaded: the keys kept until now go into it, then it gets the keyboard.
  void inputPageLoaded();
  // Types what is kept into the input page, or ends the keeping and hands over the keyboard
  // when nothing more is kept.
  void typeEarlyKeys();
  // The completion of typeEarlyKeys' script.
  void earlyKeysTyped(HRESULT result);
  // Writes the ready file once the page the user sees has loaded.
  void noteShownPageLoaded();
  void resize();
  // The window moved: WebView2 places its own pop-ups (input-method candidates, the select
  // list) and reports positions to screen readers from where it was last told the window is.
  void notifyMoved();
  void ensureVisible(WebViewPane& pane);

  // A failure of the creation chain: a box at the start, the notice when it runs again.
  void chainFailed(const std::string& text);
  // ProcessFailed of a pane's web view, by what it calls for.
  void processFailed(WebViewPane& pane, ProcessFailureReaction reaction);
  // A message came from the pane's page: it responds.
  void pageResponded(WebViewPane& pane);
  // WM_TIMER: true when it is the timer of a hanging pane (its id is the pane's address).
  bool hangTimerFired(UINT_PTR id);
  // The pane's own page, loaded again after its render process was gone.
  void reloadPane(WebViewPane& pane);
  // For wmRemakeWebViews: gives up the panes of the gone browser process and runs the creation
  // chain again on a new environment.
  void remakeWebViews();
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
