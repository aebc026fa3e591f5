// The panes of the main window: their child windows, sizes, size checks and giving one up.
#include <algorithm>
#include <string>

#include "platform/windows/win_text.h"
#include "shell/windows/platform_functions.h"
#include "shell/windows/shell_services.h"
#include "shell/windows/webview2_abi.h"
#include "shell/windows/webview2_host.h"
#include "window/ready_file.h"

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

// A controller's bounds: the whole of its pane, in the pane's own coordinates.
RECT boundsIn(const RECT& area) {
  return RECT{0, 0, width(area), height(area)};
}

}  // namespace

RECT WindowsWebViewApp::paneArea() {
  RECT client{};
  api::GetClientRect(hwnd, &client);
  client.top = std::min(client.bottom, client.top + strip.height());
  return client;
}

Result<WebViewPane*> WindowsWebViewApp::newPane(WebViewPane::Kind kind) {
  const RECT area = paneArea();
  const bool visible = kind == WebViewPane::Kind::input;
  // Clipping the siblings keeps a hidden or lower pane from painting over the one on top.
  const DWORD style =
      WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | (visible ? WS_VISIBLE : DWORD{0});
  HWND window =
      api::CreateWindowExW(0, kPaneWindowClass, L"", style, area.left, area.top, width(area),
                           height(area), hwnd, nullptr, api::GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    return fail("创建 WebView2 页面窗口失败: " + platform::win::systemMessage(GetLastError()));
  }
  panes.push_back(std::make_unique<WebViewPane>(kind));
  WebViewPane* pane = panes.back().get();
  pane->window = window;
  pane->generation = generation;
  return pane;
}

WebViewPane* WindowsWebViewApp::shownPane() {
  return pages.shown(pairing != nullptr) == WindowPage::Pairing ? pairing : input;
}

void WindowsWebViewApp::noteShownPageLoaded() {
  const WebViewPane* pane = shownPane();
  if (pane && pane->loaded) markWindowReady();
}

void WindowsWebViewApp::giveUpPane(WebViewPane& pane) {
  pageResponded(pane);  // its hang, if any, ends with it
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
  // A minimised window's client area is 0x0: the panes keep their size until it is restored.
  if (!hwnd || api::IsIconic(hwnd)) return;
  RECT client{};
  api::GetClientRect(hwnd, &client);
  strip.fit(width(client), height(client));
  // The panes start below the strip, so that it never covers a page nor lies under one.
  const RECT area = paneArea();
  const RECT bounds = boundsIn(area);
  for (WebViewPane* pane : {input, pairing}) {
    if (!pane || !pane->window) continue;
    api::SetWindowPos(pane->window, nullptr, area.left, area.top, width(area), height(area),
                      SWP_NOZORDER | SWP_NOACTIVATE);
    if (!pane->controller) continue;
    const HRESULT hr = putControllerBounds(pane->controller, bounds);
    if (failed(hr)) {
      showText(formatText("调整 WebView2 尺寸失败: HRESULT 0x%08x, bounds=%dx%d", hex(hr),
                          width(bounds), height(bounds)));
    }
    // Restored: the check the minimised window put off, once this size has settled.
    if (pane->checkWhenRestored) {
      api::PostMessageW(hwnd, wmEnsureVisible, reinterpret_cast<WPARAM>(pane), 0);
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
  // Minimised (by the user, or started so from a shortcut) is no failure of the page: its size
  // is checked when the window comes back.
  if (api::IsIconic(hwnd)) {
    pane.checkWhenRestored = true;
    return;
  }
  pane.checkWhenRestored = false;
  const RECT bounds = boundsIn(paneArea());
  callCOM(pane.controller, slot::kPutIsVisible, BOOL{TRUE});
  putControllerBounds(pane.controller, bounds);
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
  showText(formatText("WebView2 尺寸异常: bounds=%dx%d actual=%dx%d", width(bounds), height(bounds),
                      width(actual), height(actual)));
}

}  // namespace tavelo::shell
