/*
 * Carries catch-up changes to the window's thread and text across the UTF-16 boundary. A change
 * travels from postRetrying through post as a window message; setRetrying then applies it to the
 * title. Title and error box both convert their text with utf16Ptr.
 */
#include "shell/windows/shell_services.h"

#include "core/text/utf8.h"
#include "shell/windows/platform_functions.h"
#include "window/product.h"
#include "window/window_title.h"

namespace tavelo::shell {

WindowsWebViewApp* currentApp = nullptr;

void showWindowsError(const Error& error) {
  const std::wstring text = utf16Ptr(error.message());
  const std::wstring caption = utf16Ptr(kProductName);
  api::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

void WindowsWebViewApp::showTitle() {
  setWindowTitle(hwnd, windowTitle(retrying));
}

void WindowsWebViewApp::post(UINT message, WPARAM wParam) {
  // Without a window there is nothing to show it in; the queue is closed before it goes.
  if (HWND window = postTarget.load()) api::PostMessageW(window, message, wParam, 0);
}

void WindowsWebViewApp::postRetrying(CatchUpState state) {
  post(wmRetryingChanged, static_cast<WPARAM>(state));
}

void WindowsWebViewApp::setRetrying(CatchUpState state) {
  // Stored first, because showTitle builds the title from this field.
  retrying = state;
  showTitle();
}

void setWindowTitle(HWND window, std::string_view title) {
  if (!window) return;
  const std::wstring text = utf16Ptr(title);
  api::SetWindowTextW(window, text.c_str());
}

std::wstring utf16Ptr(std::string_view text) {
  const std::u16string units = utf8ToUtf16(text, /*wtf8=*/true);
  std::wstring out(units.begin(), units.end());
  for (auto& unit : out) {
    // One unit replaces one unit, so the length stays: a, NUL, b remains three units.
    if (unit == L'\0') unit = static_cast<wchar_t>(kReplacementChar);
  }
  return out;
}

std::string utf16PtrToString(const wchar_t* p) {
  if (!p) return {};
  std::size_t n = 0;
  while (p[n] != L'\0') ++n;
  // wchar_t is 16 bits wide on Windows, so the units are viewed as char16_t without a copy; n
  // excludes the closing NUL.
  return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(p), n), /*wtf8=*/true);
}

}  // namespace tavelo::shell
