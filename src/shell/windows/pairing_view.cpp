// The pairing view: a second web view over the input page, opened from the system menu or at
// a start without a key, closed by its own "开始输入" and "以后再说". The input page underneath
// keeps running throughout; opening and closing send nothing to the phone.
#include "commands/pairing.h"
#include "shell/windows/platform_functions.h"
#include "shell/windows/shell_services.h"
#include "shell/windows/webview2_abi.h"
#include "shell/windows/webview2_host.h"

namespace tavelo::shell {
namespace {

using webview2::callCOM;
using webview2::failed;
namespace slot = webview2::slot;

// MoveFocus; a failure leaves the keyboard where it was, which the user can still click away.
void focus(const WebViewPane* pane) {
  if (pane && pane->controller) {
    (void)callCOM(pane->controller, slot::kMoveFocus, webview2::kMoveFocusProgrammatic);
  }
}

}  // namespace

void WindowsWebViewApp::showPairingPage() {
  openPairingView(pairingPageHTML(currentPairingView()));
}

void WindowsWebViewApp::openPairingView(const std::string& html) {
  // Nothing to lie over before the input page's web view exists or once the window is gone.
  if (!hwnd || !environment || !input || !input->webview) return;
  pages.openPairing();
  if (pairing && pairing->webview) {
    if (Error err = loadPage(*pairing, html)) {
      showWindowsError(err);
      return;
    }
    showPairingPane();
    return;
  }
  if (pairing) {
    pairing->pendingPage = html;  // still being made: its completion loads the latest page
    return;
  }
  auto pane = newPane(WebViewPane::Kind::pairing);
  if (!pane.ok()) {
    pages.closePairing();
    showWindowsError(pane.error());
    return;
  }
  pairing = *pane;
  pairing->pendingPage = html;
  if (Error err = createController(*pairing)) {
    showWindowsError(err);
    giveUpPane(*pairing);
  }
}

void WindowsWebViewApp::showPairingPane() {
  WebViewPane& pane = *pairing;
  pane.shown = true;
  api::SetWindowPos(pane.window, HWND_TOP, 0, 0, 0, 0,
                    SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  const HRESULT hr = callCOM(pane.controller, slot::kPutIsVisible, BOOL{TRUE});
  if (failed(hr)) {
    showWindowsError(fail(formatText("显示 WebView2 控件失败: HRESULT 0x%08x", hex(hr))));
    giveUpPane(pane);
    return;
  }
  focus(&pane);
  noteShownPageLoaded();
}

void WindowsWebViewApp::closePairingView() {
  pages.closePairing();
  if (pairing && pairing->shown) {
    pairing->shown = false;
    if (pairing->controller) (void)callCOM(pairing->controller, slot::kPutIsVisible, BOOL{FALSE});
    api::ShowWindow(pairing->window, SW_HIDE);
  }
  // Back to the element and caret the input page had: its page was never touched.
  focusShownPane();
  noteShownPageLoaded();
}

void WindowsWebViewApp::focusShownPane() {
  WebViewPane* pane = shownPane();
  // The input page takes the keyboard once the keys typed before it could are in it: until
  // then the window keeps them (see EarlyKeys).
  if (pane == input && earlyKeys.keeping()) return;
  // A pairing view still being made gets the keyboard when it is shown.
  if (pane && !pane->closed && (pane == input || pane->shown)) focus(pane);
}

void WindowsWebViewApp::runPairingRequest(PairingRequest request) {
  const PairingStep step = handlePairingRequest(request);
  if (step.page == PairingStep::Page::Input) {
    closePairingView();
    return;
  }
  if (!pairing || !pairing->webview) return;
  if (Error err = loadPage(*pairing, stepHTML(step))) showWindowsError(err);
}

}  // namespace tavelo::shell
