#include "shell/windows/webview2_host.h"

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <utility>

#include "commands/pairing.h"
#include "page/page_html.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shell/windows/platform_functions.h"
#include "shell/windows/process_failures.h"
#include "shell/windows/webview2_abi.h"
#include "shell/windows/webview2_navigation_guard.h"
#include "shell/windows/webview2_runtime.h"
#include "window/product.h"

namespace tavelo::shell {
namespace {

using webview2::callCOM;
using webview2::failed;
namespace slot = webview2::slot;

void* asObject(std::uintptr_t value) {
  return reinterpret_cast<void*>(value);
}

}  // namespace

std::string formatText(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

void showText(const std::string& text) {
  showWindowsError(fail(text));
}

unsigned hex(HRESULT hr) {
  return static_cast<unsigned>(hr);
}

Error checkWebView2Runtime() {
  wchar_t* version = nullptr;
  const HRESULT hr = webview2::availableBrowserVersion(&version);
  if (failed(hr) || !version) {
    return fail(std::string("未检测到 Microsoft Edge WebView2 Runtime。\n\n") +
                std::string(kProductName) +
                " 需要 WebView2 Runtime 才能显示界面。\n\n请安装 Microsoft Edge WebView2 Runtime "
                "后重新打开程序：\n" +
                std::string(kWebView2DownloadURL));
  }
  api::CoTaskMemFree(version);
  return {};
}

Result<std::string> webViewUserDataDir() {
  auto cache = platform::userCacheDir();
  if (!cache.ok()) return cache.error();
  return platform::joinPath({*cache, "TaveloKeyboard", "WebView2"});
}

Error WindowsWebViewApp::createWebView() {
  auto folder = webViewUserDataDir();
  if (!folder.ok()) return folder.error();
  if (auto err = platform::makeDirs(*folder, 0700)) return err;
  ComHandler* object = keepHandler(&environmentCompletedTable);
  const std::wstring wideFolder = utf16Ptr(*folder);
  const HRESULT hr = webview2::createEnvironment(wideFolder.c_str(), object);
  if (failed(hr)) return fail(formatText("创建 WebView2 环境失败: HRESULT 0x%08x", hex(hr)));
  return {};
}

Error WindowsWebViewApp::createController(WebViewPane& pane) {
  ComHandler* next = keepHandler(&controllerCompletedTable, &pane);
  const HRESULT hr = callCOM(environment, slot::kCreateCoreWebView2Controller, pane.window,
                             static_cast<void*>(next));
  if (failed(hr)) return fail(formatText("创建 WebView2 控件失败: HRESULT 0x%08x", hex(hr)));
  return {};
}

HRESULT STDMETHODCALLTYPE environmentCompletedInvoke(ComHandler* self, std::uintptr_t errorCode,
                                                     std::uintptr_t environment) {
  WindowsWebViewApp& app = *self->app;
  const HRESULT code = webview2::hresultOf(errorCode);
  if (failed(code) || !environment) {
    app.chainFailed(formatText("初始化 WebView2 环境失败: HRESULT 0x%08x", hex(code)));
    return S_OK;
  }
  callCOM<ULONG>(asObject(environment), slot::kAddRef);
  app.environment = asObject(environment);
  setWindowTitle(app.hwnd, titleWith("WebView2 environment ready"));
  if (!app.hwnd) return S_OK;  // the window was closed meanwhile

  auto pane = app.newPane(WebViewPane::Kind::input);
  if (!pane.ok()) {
    app.chainFailed(pane.error().message());
    return S_OK;
  }
  app.input = *pane;
  if (Error err = app.createController(**pane)) app.chainFailed(err.message());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controllerCompletedInvoke(ComHandler* self, std::uintptr_t errorCode,
                                                    std::uintptr_t controller) {
  WindowsWebViewApp& app = *self->app;
  WebViewPane& pane = *self->pane;
  // The start-up titles describe the window's first web view only; the pairing view, made
  // later, says nothing until it is shown, and a failure gives it up.
  const bool first = pane.kind == WebViewPane::Kind::input;
  const auto stop = [&](const std::string& text) {
    app.chainFailed(text);
    if (!first) app.giveUpPane(pane);
    return S_OK;
  };
  const HRESULT code = webview2::hresultOf(errorCode);
  if (failed(code) || !controller) {
    return stop(formatText("初始化 WebView2 控件失败: HRESULT 0x%08x", hex(code)));
  }
  callCOM<ULONG>(asObject(controller), slot::kAddRef);
  pane.controller = asObject(controller);
  HRESULT hr = S_OK;
  if (first) {
    setWindowTitle(app.hwnd, titleWith("WebView2 controller ready"));
    hr = callCOM(pane.controller, slot::kPutIsVisible, BOOL{TRUE});
    if (failed(hr)) return stop(formatText("显示 WebView2 控件失败: HRESULT 0x%08x", hex(hr)));
    pane.shown = true;
  }
  app.resize();

  void* webview = nullptr;
  hr = callCOM(pane.controller, slot::kGetCoreWebView2, &webview);
  if (failed(hr) || !webview) {
    return stop(formatText("获取 WebView2 实例失败: HRESULT 0x%08x", hex(failed(hr) ? hr : S_OK)));
  }
  callCOM<ULONG>(webview, slot::kAddRef);
  pane.webview = webview;
  if (first) setWindowTitle(app.hwnd, titleWith("WebView2 webview ready"));
  turnOffExternalDrop(pane.controller);

  // Each object is kept before its registration is tried, so a failed one stays kept too.
  // The navigation guards come first: without them no page is ever loaded or shown.
  struct Registration {
    const ComHandlerTable* table;
    std::size_t slot;
    const char* failure;
  };
  static constexpr Registration registrations[] = {
      {&navigationStartingTable, slot::kAddNavigationStarting,
       "注册 WebView2 导航拦截回调失败: HRESULT 0x%08x"},
      {&newWindowRequestedTable, slot::kAddNewWindowRequested,
       "注册 WebView2 新窗口回调失败: HRESULT 0x%08x"},
      {&navigationCompletedTable, slot::kAddNavigationCompleted,
       "注册 WebView2 导航回调失败: HRESULT 0x%08x"},
      {&processFailedTable, slot::kAddProcessFailed, "注册 WebView2 进程回调失败: HRESULT 0x%08x"},
      {&webMessageReceivedTable, slot::kAddWebMessageReceived,
       "注册 WebView2 消息回调失败: HRESULT 0x%08x"},
  };
  for (const Registration& r : registrations) {
    ComHandler* handler = app.keepHandler(r.table, &pane);
    webview2::EventRegistrationToken token = 0;  // dropped: no handler is ever removed
    hr = callCOM(pane.webview, r.slot, static_cast<void*>(handler), &token);
    if (failed(hr)) return stop(formatText(r.failure, hex(hr)));
  }
  // Without it F6 does not reach the strip, which the mouse still does: not worth a failure.
  webview2::EventRegistrationToken keys = 0;
  (void)callCOM(pane.controller, slot::kAddAcceleratorKeyPressed,
                static_cast<void*>(app.keepHandler(&acceleratorKeyPressedTable, &pane)), &keys);

  if (!first) {
    // The pairing view: its page, then over the input page if it is still wanted there.
    const std::string page = std::move(pane.pendingPage);
    if (Error err = app.loadPage(pane, page)) return stop(err.message());
    if (app.pages.pairingOnTop()) app.showPairingPane();
    return S_OK;
  }
  // The input page is loaded once and stays; without a readable key the pairing view opens
  // over it at once. Made again after the browser process exited, the pairing view comes back
  // if it was shown.
  setWindowTitle(app.hwnd, titleWith("loading html"));
  if (Error err = app.loadPage(pane, pageHTML())) {
    app.chainFailed(err.message());
    return S_OK;
  }
  const PairingStep start = startupStep();
  if (PageStack::startPage(start) == WindowPage::Pairing) {
    app.openPairingView(stepHTML(start));
  } else if (app.pages.pairingOnTop()) {
    app.showPairingPage();
  }
  return S_OK;
}

Error WindowsWebViewApp::loadPage(WebViewPane& pane, const std::string& html) {
  if (!pane.webview) return {};
  const std::wstring page = utf16Ptr(html);
  pane.loaded = false;
  armNavigation(pane);
  const HRESULT hr = callCOM(pane.webview, slot::kNavigateToString, page.c_str());
  if (failed(hr)) {
    disarmNavigation(pane);
    return fail(formatText("加载 HTML 失败: HRESULT 0x%08x", hex(hr)));
  }
  return {};
}

HRESULT STDMETHODCALLTYPE navigationCompletedInvoke(ComHandler* self, std::uintptr_t /*sender*/,
                                                    std::uintptr_t arguments) {
  if (!arguments || !self->pane) return S_OK;
  WindowsWebViewApp& app = *self->app;
  WebViewPane& pane = *self->pane;
  // Asked first, so that the id is forgotten whatever the rest of the completion says.
  const CompletedNavigation whose = completedNavigation(pane, asObject(arguments));
  BOOL success = 0;
  const HRESULT hr = callCOM(asObject(arguments), slot::kGetIsSuccess, &success);
  if (failed(hr)) {
    showText(formatText("读取 WebView2 导航状态失败: HRESULT 0x%08x", hex(hr)));
    return S_OK;
  }
  if (success) {
    if (pane.closed) return S_OK;
    pane.loaded = true;
    app.ensureVisible(pane);
    // Once more after the messages already queued, when the first layout has settled.
    api::PostMessageW(app.hwnd, wmEnsureVisible, reinterpret_cast<WPARAM>(&pane), 0);
    app.noteShownPageLoaded();
    // Ready to type: the input page, loaded once, gets what was typed before and then the
    // keyboard if it is what the user sees (the pairing view takes it when it is shown).
    if (pane.kind == WebViewPane::Kind::input) {
      app.remaking = false;
      app.inputPageLoaded();
    }
    return S_OK;
  }
  if (whose == CompletedNavigation::cancelled) return S_OK;
  std::int32_t status = 0;
  const HRESULT statusHr = callCOM(asObject(arguments), slot::kGetWebErrorStatus, &status);
  if (failed(statusHr)) status = 0;
  // The program's own page, replaced by its next one before it had loaded: nothing went wrong.
  if (whose == CompletedNavigation::own && status == webview2::kWebErrorOperationCanceled) {
    return S_OK;
  }
  showText(formatText("WebView2 页面加载失败，错误状态: %d", status));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE processFailedInvoke(ComHandler* self, std::uintptr_t /*sender*/,
                                              std::uintptr_t arguments) {
  if (!arguments || !self->pane) return S_OK;
  WindowsWebViewApp& app = *self->app;
  std::int32_t kind = 0;
  const HRESULT hr = callCOM(asObject(arguments), slot::kGetProcessFailedKind, &kind);
  if (failed(hr)) {
    app.notice.showPageNotice(kUnreadableNotice,
                              {formatText("读取 WebView2 进程错误失败: HRESULT 0x%08x", hex(hr))});
    return S_OK;
  }
  app.processFailed(*self->pane, reactionTo(kind));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webMessageReceivedInvoke(ComHandler* self, std::uintptr_t /*sender*/,
                                                   std::uintptr_t arguments) {
  if (!arguments || !self->pane || self->pane->closed) return S_OK;
  // Whatever it says, the page answers: it does not hang.
  self->app->pageResponded(*self->pane);
  wchar_t* p = nullptr;
  HRESULT hr = callCOM(asObject(arguments), slot::kTryGetWebMessageAsString, &p);
  if (failed(hr) || !p) {
    // Anything but a string arrives as its JSON text.
    hr = callCOM(asObject(arguments), slot::kGetWebMessageAsJson, &p);
  }
  if (failed(hr) || !p) return S_OK;
  std::string message = utf16PtrToString(p);
  api::CoTaskMemFree(p);
  WindowsWebViewApp& app = *self->app;
  const std::optional<PairingRequest> request = pairingRequestOf(message);
  if (self->pane->kind == WebViewPane::Kind::pairing) {
    // The pairing page's steps run here: creating a key takes milliseconds, and the answer is
    // the next page, loaded by the program itself. Anything else it might send means nothing.
    if (request) app.runPairingRequest(*request);
    return S_OK;
  }
  // The input page neither creates keys nor changes what the window shows: such a request from
  // it is dropped, and no other page's message reaches the queue.
  if (request) return S_OK;
  // Handed over only: the window's thread never waits for the device.
  if (Error err = app.pageMessages.post(std::move(message))) app.notice.report(err);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE acceleratorKeyPressedInvoke(ComHandler* self, std::uintptr_t /*sender*/,
                                                      std::uintptr_t arguments) {
  if (!arguments || !self->pane || self->pane->closed) return S_OK;
  std::int32_t kind = -1;
  std::uint32_t key = 0;
  if (failed(callCOM(asObject(arguments), slot::kGetKeyEventKind, &kind)) ||
      failed(callCOM(asObject(arguments), slot::kGetVirtualKey, &key))) {
    return S_OK;
  }
  // F6 moves between the panes of a window; while the strip shows, it is one.
  if (kind == webview2::kKeyEventKindKeyDown && key == VK_F6 && self->app->strip.shown()) {
    (void)callCOM(asObject(arguments), slot::kPutAcceleratorHandled, BOOL{TRUE});
    self->app->enterStrip();
  }
  return S_OK;
}

}  // namespace tavelo::shell
