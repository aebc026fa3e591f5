// Keys typed into the main window while WebView2 starts: kept until the input page has loaded,
// then typed into it in order before it gets the keyboard, so that neither a key typed early is
// lost nor one typed after the load overtakes it.
#include <string>

#include "shell/windows/com_handler.h"
#include "shell/windows/shell_services.h"
#include "shell/windows/webview2_abi.h"
#include "shell/windows/webview2_host.h"

namespace tavelo::shell {
namespace {

using webview2::callCOM;
using webview2::failed;
namespace slot = webview2::slot;

// Tells the user that what was typed during the start did not reach the page; the page is
// there now, so typing it again works.
constexpr std::string_view kEarlyKeysLost = "启动时输入的文字没能交给页面，请在页面中重新输入。";

}  // namespace

bool WindowsWebViewApp::keepEarlyKey(wchar_t unit, bool shift) {
  return earlyKeys.keepCharacter(unit, shift);
}

bool WindowsWebViewApp::keepEarlyModeKey() {
  return earlyKeys.keepModeKey();
}

void WindowsWebViewApp::inputPageLoaded() {
  if (!earlyKeys.keeping()) {
    if (shownPane() == input) focusShownPane();
    return;
  }
  // The pairing view lies over the input page: what was typed was not meant for the page under
  // it, and the pairing page takes no text (its Enter creates a key, which an early key must
  // not do).
  if (shownPane() != input) {
    earlyKeys.stop();
    return;
  }
  typeEarlyKeys();
}

void WindowsWebViewApp::typeEarlyKeys() {
  if (typingEarlyKeys) return;  // its completion types what came meanwhile
  if (earlyKeys.empty() || !input || input->closed || !input->webview) {
    earlyKeys.stop();
    focusShownPane();
    return;
  }
  const std::wstring script = utf16Ptr(earlyKeys.takeScript());
  ComHandler* handler = keepHandler(&executeScriptCompletedTable, input);
  const HRESULT hr =
      callCOM(input->webview, slot::kExecuteScript, script.c_str(), static_cast<void*>(handler));
  if (failed(hr)) {
    earlyKeysTyped(hr);
    return;
  }
  typingEarlyKeys = true;
}

void WindowsWebViewApp::earlyKeysTyped(HRESULT result) {
  typingEarlyKeys = false;
  if (failed(result)) {
    earlyKeys.stop();
    notice.report(fail(std::string(kEarlyKeysLost) + "\n" +
                       formatText("ExecuteScript: HRESULT 0x%08x", hex(result))));
    focusShownPane();
    return;
  }
  // Keys typed while the script ran go in next, or the page gets the keyboard.
  typeEarlyKeys();
}

HRESULT STDMETHODCALLTYPE earlyKeysTypedInvoke(ComHandler* self, std::uintptr_t errorCode,
                                               std::uintptr_t /*result*/) {
  self->app->earlyKeysTyped(webview2::hresultOf(errorCode));
  return S_OK;
}

}  // namespace tavelo::shell
