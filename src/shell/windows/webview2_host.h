// The WebView2 control in the main window: the runtime check, the asynchronous creation
// chain, sizing, and the page messages handed to the window's page-message queue.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/result.h"
#include "shell/windows/com_handler.h"
#include "shell/windows/win32_records.h"

namespace tavelo::shell {

// Where Microsoft offers the WebView2 Runtime for download.
inline constexpr std::string_view kWebView2DownloadURL =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

Error checkWebView2Runtime();
Result<std::string> webViewUserDataDir();

// put_Bounds of the controller; the one piece that depends on the processor's calling convention.
HRESULT putControllerBounds(void* controller, const rect& bounds);

HRESULT STDMETHODCALLTYPE environmentCompletedInvoke(comHandler* self, std::uintptr_t errorCode,
                                                     std::uintptr_t environment);
HRESULT STDMETHODCALLTYPE controllerCompletedInvoke(comHandler* self, std::uintptr_t errorCode,
                                                    std::uintptr_t controller);
HRESULT STDMETHODCALLTYPE navigationCompletedInvoke(comHandler* self, std::uintptr_t sender,
                                                    std::uintptr_t arguments);
HRESULT STDMETHODCALLTYPE processFailedInvoke(comHandler* self, std::uintptr_t sender,
                                              std::uintptr_t arguments);
HRESULT STDMETHODCALLTYPE navigationStartingInvoke(comHandler* self, std::uintptr_t sender,
                                                   std::uintptr_t arguments);
HRESULT STDMETHODCALLTYPE newWindowRequestedInvoke(comHandler* self, std::uintptr_t sender,
                                                   std::uintptr_t arguments);
HRESULT STDMETHODCALLTYPE webMessageReceivedInvoke(comHandler* self, std::uintptr_t sender,
                                                   std::uintptr_t arguments);

}  // namespace tavelo::shell
