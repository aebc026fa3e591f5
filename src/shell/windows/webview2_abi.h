// The few parts of the WebView2 COM interfaces that the host calls, by method-table slot.
// Slots count from 0; 0 to 2 are IUnknown's QueryInterface, AddRef and Release.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace tavelo::shell::webview2 {

namespace slot {
inline constexpr std::size_t kQueryInterface = 0;
inline constexpr std::size_t kAddRef = 1;
inline constexpr std::size_t kRelease = 2;

// ICoreWebView2Environment
inline constexpr std::size_t kCreateCoreWebView2Controller = 3;

// ICoreWebView2Controller
inline constexpr std::size_t kPutIsVisible = 4;
inline constexpr std::size_t kGetBounds = 5;
inline constexpr std::size_t kPutBounds = 6;
inline constexpr std::size_t kMoveFocus = 12;
inline constexpr std::size_t kAddAcceleratorKeyPressed = 19;
inline constexpr std::size_t kNotifyParentWindowPositionChanged = 23;
inline constexpr std::size_t kClose = 24;
inline constexpr std::size_t kGetCoreWebView2 = 25;

// ICoreWebView2Controller4, reached through QueryInterface on the controller
inline constexpr std::size_t kPutAllowExternalDrop = 37;

// ICoreWebView2
inline constexpr std::size_t kNavigateToString = 6;
inline constexpr std::size_t kAddNavigationStarting = 7;
inline constexpr std::size_t kAddNavigationCompleted = 15;
inline constexpr std::size_t kAddProcessFailed = 25;
inline constexpr std::size_t kExecuteScript = 29;
inline constexpr std::size_t kAddWebMessageReceived = 34;
inline constexpr std::size_t kAddNewWindowRequested = 44;

// ICoreWebView2NavigationStartingEventArgs
inline constexpr std::size_t kStartingPutCancel = 8;
inline constexpr std::size_t kStartingGetNavigationId = 9;

// ICoreWebView2NewWindowRequestedEventArgs
inline constexpr std::size_t kPutHandled = 6;

// ICoreWebView2NavigationCompletedEventArgs
inline constexpr std::size_t kGetIsSuccess = 3;
inline constexpr std::size_t kGetWebErrorStatus = 4;
inline constexpr std::size_t kCompletedGetNavigationId = 5;

// ICoreWebView2ProcessFailedEventArgs
inline constexpr std::size_t kGetProcessFailedKind = 3;

// ICoreWebView2AcceleratorKeyPressedEventArgs
inline constexpr std::size_t kGetKeyEventKind = 3;
inline constexpr std::size_t kGetVirtualKey = 4;
inline constexpr std::size_t kPutAcceleratorHandled = 8;

// ICoreWebView2WebMessageReceivedEventArgs
inline constexpr std::size_t kGetWebMessageAsJson = 4;
inline constexpr std::size_t kTryGetWebMessageAsString = 5;
}  // namespace slot

// COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC: focus goes back to the element that had it last
// (or the page's default one), not to the first or last element as for Tab.
inline constexpr std::int32_t kMoveFocusProgrammatic = 0;

// COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN: a key pressed without Alt.
inline constexpr std::int32_t kKeyEventKindKeyDown = 0;

// COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED: the navigation was cancelled or replaced by
// another before it completed.
inline constexpr std::int32_t kWebErrorOperationCanceled = 14;

// The published interface ids the host answers to or asks for.
namespace iid {
inline constexpr GUID kIUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID kEnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID kControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr GUID kNavigationCompletedHandler = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr GUID kProcessFailedHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr GUID kWebMessageReceivedHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr GUID kNavigationStartingHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID kNewWindowRequestedHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr GUID kAcceleratorKeyPressedHandler = {
    0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
inline constexpr GUID kExecuteScriptCompletedHandler = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
inline constexpr GUID kController4 = {
    0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
}  // namespace iid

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
