// The panes of the main window: their child windows, sizes, size checks and giving one up.
#include <string>

#include "platform/windows/win_text.h"
#include "shell/windows/platform_functions.h"
#include "shell/windows/shell_services.h"
#include "shell/windows/webview2_abi.h"
#include "shell/windows/webview2_host.h"

namespace tavelo::shell {
namespace {

using webview2::callCOM;
using webview2::failed;
namespace slot = webview2::slot;

std::int32_t width(const RECT& r) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(r.right) -
                                   static_cast<std::uint32_t>(r.left));
}
std::int32_t height(const RECT& r) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(r.bottom) -
                                   static_cast<std::uint32_t>(r.top));
}

}  // namespace

Result<WebViewPane*> WindowsWebViewApp::newPane(WebViewPane::Kind kind) {
  RECT client{};
  api::GetClientRect(hwnd, &client);
  const bool visible = kind == WebViewPane::Kind::input;
  // Clipping the siblings keeps a hidden or lower pane from painting over the one on top.
  const DWORD style =
      WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | (visible ? WS_VISIBLE : DWORD{0});
  HWND window =
      api::CreateWindowExW(0, kPaneWindowClass, L"", style, 0, 0, width(client), height(client),
                           hwnd, nullptr, api::GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    return fail("创建 WebView2 页面窗口失败: " + platform::win::systemMessage(GetLastError()));
  }
  panes.push_back(std::make_unique<WebViewPane>(kind));
  WebViewPane* pane = panes.back().get();
  pane->window = window;
  return pane;
}

WebViewPane* WindowsWebViewApp::shownPane() {
  return pairingOnTop && pairing ? pairing : input;
}

void WindowsWebViewApp::noteShownPageLoaded() {
  const WebViewPane* pane = shownPane();
  if (pane && pane->loaded) markPageReady();
}

void WindowsWebViewApp::giveUpPane(WebViewPane& pane) {
  pane.closed = true;
  pane.shown = false;
  pane.armedNavigations = 0;
  if (pane.controller) {
    (void)callCOM(pane.controller, slot::kClose);
    pane.controller = nullptr;
  }
  pane.webview = nullptr;
  if (pane.window) api::ShowWindow(pane.window, SW_HIDE);
  if (&pane == pairing) {
    pairing = nullptr;  // made anew when next needed
    closePairingView();
  }
}

void WindowsWebViewApp::resize() {
  if (!hwnd) return;
  RECT client{};
  api::GetClientRect(hwnd, &client);
  for (WebViewPane* pane : {input, pairing}) {
    if (!pane || !pane->window) continue;
    api::SetWindowPos(pane->window, nullptr, 0, 0, width(client), height(client),
                      SWP_NOZORDER | SWP_NOACTIVATE);
    if (!pane->controller) continue;
    const HRESULT hr = putControllerBounds(pane->controller, client);
    if (failed(hr)) {
      showText(formatText("调整 WebView2 尺寸失败: HRESULT 0x%08x, bounds=%dx%d", hex(hr),
                          width(client), height(client)));
    }
  }
}

void WindowsWebViewApp::notifyMoved() {
  for (WebViewPane* pane : {input, pairing}) {
    // Nothing to fix if it fails: the next move tells again.
    if (pane && pane->controller) {
      (void)callCOM(pane->controller, slot::kNotifyParentWindowPositionChanged);
    }
  }
}

void WindowsWebViewApp::ensureVisible(WebViewPane& pane) {
  if (!pane.controller || !pane.shown || !hwnd) return;
  RECT client{};
  api::GetClientRect(hwnd, &client);
  callCOM(pane.controller, slot::kPutIsVisible, BOOL{TRUE});
  putControllerBounds(pane.controller, client);
  RECT actual{};
  const HRESULT hr = callCOM(pane.controller, slot::kGetBounds, &actual);
  if (failed(hr)) {
    showText(formatText("读取 WebView2 尺寸失败: HRESULT 0x%08x", hex(hr)));
    return;
  }
  if (width(actual) > 0 && height(actual) > 0) {
    showTitle();
    return;
  }
  showText(formatText("WebView2 尺寸异常: bounds=%dx%d actual=%dx%d", width(client), height(client),
                      width(actual), height(actual)));
}

}  // namespace tavelo::shell
