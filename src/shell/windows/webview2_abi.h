// The few parts of the WebView2 COM interfaces that the host calls, by method-table slot.
// Slots count from 0; 0 to 2 are IUnknown's QueryInterface, AddRef and Release.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace tavelo::shell::webview2 {

namespace slot {
inline constexpr std::size_t kAddRef = 1;

// ICoreWebView2Environment
inline constexpr std::size_t kCreateCoreWebView2Controller = 3;

// ICoreWebView2Controller
inline constexpr std::size_t kPutIsVisible = 4;
inline constexpr std::size_t kGetBounds = 5;
inline constexpr std::size_t kPutBounds = 6;
inline constexpr std::size_t kGetCoreWebView2 = 25;

// ICoreWebView2
inline constexpr std::size_t kNavigateToString = 6;
inline constexpr std::size_t kAddNavigationCompleted = 15;
inline constexpr std::size_t kAddProcessFailed = 25;
inline constexpr std::size_t kAddWebMessageReceived = 34;

// ICoreWebView2NavigationCompletedEventArgs
inline constexpr std::size_t kGetIsSuccess = 3;
inline constexpr std::size_t kGetWebErrorStatus = 4;

// ICoreWebView2ProcessFailedEventArgs
inline constexpr std::size_t kGetProcessFailedKind = 3;

// ICoreWebView2WebMessageReceivedEventArgs
inline constexpr std::size_t kGetWebMessageAsJson = 4;
inline constexpr std::size_t kTryGetWebMessageAsString = 5;
}  // namespace slot

// add_* hands back one of these per registration; the host never removes a handler.
using EventRegistrationToken = std::int64_t;

// Calls the function at `slot` of the object's method table with the object first. R is the
// method's own result type (HRESULT for all but AddRef and Release).
template <class R = HRESULT, class... Args>
R callCOM(void* object, std::size_t slot, Args... args) {
  using Method = R(STDMETHODCALLTYPE*)(void*, Args...);
  using AnyFunction = void (*)();
  AnyFunction* table = *static_cast<AnyFunction**>(object);
  return reinterpret_cast<Method>(table[slot])(object, args...);
}

// An HRESULT is the low 32 bits of a result, read as signed; a negative one is a failure.
inline HRESULT hresultOf(std::uintptr_t value) {
  return static_cast<HRESULT>(static_cast<std::uint32_t>(value));
}
inline bool failed(HRESULT hr) {
  return hr < 0;
}

}  // namespace tavelo::shell::webview2
