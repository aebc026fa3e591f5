// The WebView2 control in the main window: the runtime check, the asynchronous creation
// chain, sizing, and the page messages handed to the window's page-message queue.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/result.h"
#include "shell/windows/com_handler.h"

namespace tavelo::shell {

// Where Microsoft offers the WebView2 Runtime for download.
inline constexpr std::string_view kWebView2DownloadURL =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// The chain's messages: printf into a string. Every shown HRESULT goes in through hex(), as the
// unsigned 32-bit value ("HRESULT 0x%08x" gives eight lower-case hex digits).
[[gnu::format(printf, 1, 2)]] std::string formatText(const char* format, ...);
unsigned hex(HRESULT hr);
// A chain failure in the window's error box.
void showText(const std::string& text);

Error checkWebView2Runtime();
Result<std::string> webViewUserDataDir();

// put_Bounds of the controller; the one piece that depends on the processor's calling convention.
HRESULT putControllerBounds(void* controller, const RECT& bounds);

HRESULT STDMETHODCALLTYPE environmentCompletedInvoke(ComHandler* self, std::uintptr_t errorCode,
                                                     std::uintptr_t environment);
HRESULT STDMETHODCALLTYPE controllerCompletedInvoke(ComHandler* self, std::uintptr_t errorCode,
                                                    std::uintptr_t controller);
HRESULT STDMETHODCALLTYPE navigationCompletedInvoke(ComHandler* self, std::uintptr_t sender,
                                                    std::uintptr_t arguments);
HRESULT STDMETHODCALLTYPE processFailedInvoke(ComHandler* self, std::uintptr_t sender,
                                              std::uintptr_t arguments);
HRESULT STDMETHODCALLTYPE navigationStartingInvoke(ComHandler* self, std::uintptr_t sender,
                                                   std::uintptr_t arguments);
HRESULT STDMETHODCALLTYPE newWindowRequestedInvoke(ComHandler* self, std::uintptr_t sender,
                                                   std::uintptr_t arguments);
// F6 in a web view, which the strip answers.
HRESULT STDMETHODCALLTYPE acceleratorKeyPressedInvoke(ComHandler* self, std::uintptr_t sender,
                                                      std::uintptr_t arguments);
// ExecuteScript of the keys typed before the input page had loaded: (error code, result JSON).
HRESULT STDMETHODCALLTYPE earlyKeysTypedInvoke(ComHandler* self, std::uintptr_t errorCode,
                                               std::uintptr_t result);
HRESULT STDMETHODCALLTYPE webMessageReceivedInvoke(ComHandler* self, std::uintptr_t sender,
                                                   std::uintptr_t arguments);

}  // namespace tavelo::shell
