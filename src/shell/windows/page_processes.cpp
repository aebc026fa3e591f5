// The window when a process behind one of its web views fails: nothing for the helpers the
// runtime starts again by itself, one notice while a page hangs, the pane's page loaded again
// when its render process is gone, and the web views made anew on a new environment when the
// browser process is. Never a box: the window lives on and the user may be typing.
#include <algorithm>
#include <string>

#include "commands/pairing.h"
#include "page/page_html.h"
#include "shell/windows/platform_functions.h"
#include "shell/windows/shell_services.h"
#include "shell/windows/webview2_host.h"

namespace tavelo::shell {
namespace {

// A hanging pane's window timer is named by the pane's address, as wmEnsureVisible names it.
UINT_PTR hangTimerOf(const WebViewPane& pane) {
  return reinterpret_cast<UINT_PTR>(&pane);
}

// Closes the hang notice once no pane of the window hangs any more.
void closeHangNoticeIfAnswered(WindowsWebViewApp& app) {
  for (const WebViewPane* pane : {app.input, app.pairing}) {
    if (pane && pane->hang.hanging()) return;
  }
  app.notice.closePageNotice(kHangNotice);
}

// The pane's hang is over, whatever it was.
void endHang(WindowsWebViewApp& app, WebViewPane& pane) {
  if (!pane.hang.responded()) return;
  if (app.hwnd) api::KillTimer(app.hwnd, hangTimerOf(pane));
  closeHangNoticeIfAnswered(app);
}

// The quiet check comes when the last event is kQuiet old (a window timer: the window's thread
// never sleeps).
void armHangTimer(WindowsWebViewApp& app, WebViewPane& pane, ProcessClock::time_point now) {
  if (!app.hwnd) return;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(pane.hang.quietAt() - now);
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(left.count(), USER_TIMER_MINIMUM,
                                                             USER_TIMER_MAXIMUM);
  api::SetTimer(app.hwnd, hangTimerOf(pane), static_cast<UINT>(ms), nullptr);
}

}  // namespace

void WindowsWebViewApp::chainFailed(const std::string& text) {
  if (remaking) {
    notice.showPageNotice(kRemakeNotice, {remakeFailedText(), text});
    return;
  }
  showText(text);
}

void WindowsWebViewApp::processFailed(WebViewPane& pane, ProcessFailureReaction reaction) {
  // A pane given up, or one whose browser process has gone already: each web view of that
  // process reports its exit, and the first report has handled it for all of them.
  if (pane.closed || pane.generation != generation) return;
  switch (reaction) {
    case ProcessFailureReaction::none:
      return;
    case ProcessFailureReaction::pageHangs: {
      const ProcessClock::time_point now = ProcessClock::now();
      if (pane.hang.unresponsive(now)) {
        notice.showPageNotice(kHangNotice, {std::string(kPageHangsText)});
      }
      armHangTimer(*this, pane, now);
      return;
    }
    case ProcessFailureReaction::reloadPage:
      reloadPane(pane);
      return;
    case ProcessFailureReaction::remakeViews:
      // Every pane made so far belongs to the gone process from here on.
      ++generation;
      for (WebViewPane* each : {input, pairing}) {
        if (each) endHang(*this, *each);
      }
      if (!remakes.take(ProcessClock::now())) {
        notice.showPageNotice(kRemakeNotice, {remakeLimitText()});
        return;
      }
      // Made anew once the runtime's event has returned, not inside it.
      post(wmRemakeWebViews, 0);
      return;
  }
}

void WindowsWebViewApp::pageResponded(WebViewPane& pane) {
  endHang(*this, pane);
}

bool WindowsWebViewApp::hangTimerFired(UINT_PTR id) {
  const auto mine = std::find_if(panes.begin(), panes.end(),
                                 [&](const auto& pane) { return hangTimerOf(*pane) == id; });
  if (mine == panes.end()) return false;
  WebViewPane& pane = **mine;
  const ProcessClock::time_point now = ProcessClock::now();
  if (pane.hang.quietBy(now)) {
    api::KillTimer(hwnd, id);
    closeHangNoticeIfAnswered(*this);
  } else if (pane.hang.hanging() && !pane.closed) {
    armHangTimer(*this, pane, now);  // early: a timer may come a little before its time
  } else {
    api::KillTimer(hwnd, id);
  }
  return true;
}

void WindowsWebViewApp::reloadPane(WebViewPane& pane) {
  endHang(*this, pane);
  if (pane.kind == WebViewPane::Kind::pairing) {
    // The pairing page as the key stands now; nothing was sent from it. A hidden pairing view
    // gets its page when it is next opened.
    if (!pane.shown) return;
    if (Error err = loadPage(pane, pairingPageHTML(currentPairingView()))) {
      notice.showPageNotice(kRemakeNotice, {remakeFailedText(), err.message()});
    }
    return;
  }
  // A new page starts with nothing typed, while the phone keeps what it was sent: what the page
  // types next goes after that text.
  if (Error err = pageMessages.forgetMirroredTexts()) notice.report(err);
  notice.showPageNotice(kReloadedNotice, {std::string(kPageReloadedText)});
  if (Error err = loadPage(pane, pageHTML())) {
    notice.showPageNotice(kRemakeNotice, {remakeFailedText(), err.message()});
  }
}

void WindowsWebViewApp::remakeWebViews() {
  if (!hwnd) return;  // the window has closed meanwhile
  // The gone process's web views are closed already: their panes only go. A pairing view that
  // was shown comes back over the new input page.
  for (WebViewPane* pane : {input, pairing}) {
    if (!pane) continue;
    pane->closed = true;
    pane->shown = false;
    pane->armedNavigations = 0;
    pane->controller = nullptr;
    pane->webview = nullptr;
    if (pane->window) api::DestroyWindow(pane->window);
    pane->window = nullptr;
  }
  input = nullptr;
  pairing = nullptr;
  environment = nullptr;  // kept alive, like every object the runtime handed over
  // Keys kept for the old page, or on their way into it, went with it.
  earlyKeys.stop();
  typingEarlyKeys = false;
  remaking = true;
  if (Error err = pageMessages.forgetMirroredTexts()) notice.report(err);
  notice.showPageNotice(kReloadedNotice, {std::string(kPageReloadedText)});
  if (Error err = createWebView()) chainFailed(err.message());
}

}  // namespace tavelo::shell
