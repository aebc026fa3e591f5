#include "shell/windows/app.h"

#include <string>

#include "platform/paths.h"
#include "platform/windows/win_text.h"
#include "shell/windows/platform_functions.h"
#include "shell/windows/shell_services.h"
#include "shell/windows/single_instance.h"
#include "shell/windows/webview2_host.h"
#include "shell/windows/window_fit.h"
#include "window/failure_steps.h"
#include "window/product.h"
#include "window/window_size.h"

namespace tavelo {
namespace shell {
namespace {

// From the user's close on, the window is no longer asked forward.
bool windowClosing = false;

constexpr wchar_t kWindowClass[] = L"TaveloKeyboardWebViewWindow";

// Everything below runs after CoInitializeEx; the caller uninitialises on every path.
void startAndRun() {
  if (Error err = checkWebView2Runtime()) {
    showWindowsError(err);
    return;
  }
  currentApp = new WindowsWebViewApp();  // lives as long as the process
  auto window = createMainWindow();
  if (!window.ok()) {
    showWindowsError(window.error());
    return;
  }
  currentApp->hwnd = *window;
  currentApp->postTarget = *window;
  if (Error err = currentApp->createStrip()) {
    showWindowsError(err);
    return;
  }
  api::ShowWindow(currentApp->hwnd, SW_SHOW);
  api::UpdateWindow(currentApp->hwnd);
  publishUserWindow(currentApp->hwnd);
  if (Error err = currentApp->createWebView()) {
    showWindowsError(err);
    return;
  }
  MSG message{};
  while (static_cast<std::int32_t>(api::GetMessageW(&message, nullptr, 0, 0)) > 0) {
    api::TranslateMessage(&message);
    api::DispatchMessageW(&message);
  }
}

}  // namespace

void runApp() {
  // A later start of the user's window program hands over to the open window and ends here,
  // before COM, WebView2 or a window of its own.
  if (!claimUserWindow()) return;
  api::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  startAndRun();
  api::CoUninitialize();
}

Result<HWND> createMainWindow() {
  const HINSTANCE instance = api::GetModuleHandleW(nullptr);
  const HCURSOR cursor = api::LoadCursorW(nullptr, MAKEINTRESOURCEW(0x7F00));  // IDC_ARROW
  const HICON icon = loadAppIcon(instance);

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = icon;
  windowClass.hCursor = cursor;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  windowClass.lpszClassName = kWindowClass;
  windowClass.hIconSm = icon;
  api::RegisterClassExW(&windowClass);  // a failure surfaces as the creation error below

  // The panes that hold the web views: plain children that paint nothing of their own.
  WNDCLASSEXW paneClass{};
  paneClass.cbSize = sizeof(paneClass);
  paneClass.lpfnWndProc = paneWindowProc;
  paneClass.hInstance = instance;
  paneClass.hCursor = cursor;
  paneClass.lpszClassName = kPaneWindowClass;
  api::RegisterClassExW(&paneClass);  // a failure surfaces when the first pane is made

  // Made hidden and shown by the caller once it fits the screen, so it never shows at a size
  // the screen cannot hold.
  const std::wstring title = utf16Ptr(kProductName);
  HWND window = api::CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW,
                                     CW_USEDEFAULT, CW_USEDEFAULT, kWindowWidth, kWindowHeight,
                                     nullptr, nullptr, instance, nullptr);
  if (!window) {
    return fail("创建 Windows 窗口失败: " + platform::win::systemMessage(GetLastError()));
  }
  fitWindowToScreen(window, kWindowWidth, kWindowHeight);
  if (icon) {
    api::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    api::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  addPairingMenuItem(window);
  return window;
}

void addPairingMenuItem(HWND window) {
  // A window without a system menu simply goes without the item.
  HMENU menu = api::GetSystemMenu(window, FALSE);
  if (!menu) return;
  const std::wstring text = utf16Ptr(kShowPairingMenuText);
  api::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  api::AppendMenuW(menu, MF_STRING, kShowPairingCommand, text.c_str());
}

HICON loadAppIcon(HINSTANCE instance) {
  if (HICON icon = api::LoadIconW(instance, MAKEINTRESOURCEW(1))) return icon;

  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) return nullptr;
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);  // the path was cut: try again with room for it
  }
  const std::string exePath = platform::win::narrow(exe);
  const std::string path = platform::joinPath({platform::parentPath(exePath), "AppIcon.ico"});
  const std::wstring widePath = utf16Ptr(path);
  if (GetFileAttributesW(widePath.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  return static_cast<HICON>(api::LoadImageW(nullptr, widePath.c_str(), IMAGE_ICON, 0, 0,
                                            LR_LOADFROMFILE | LR_DEFAULTSIZE));
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A later start asks this window forward instead of opening its own: restored, in front,
  // and the keyboard in the page on top, so that typing goes on at once.
  // A close the user asked for first goes first, waiting or under way (its shutdown may handle
  // sent messages while it waits): that start then makes its own window.
  if (const UINT activate = activateMessage(); activate != 0 && message == activate) {
    MSG close{};
    if (windowClosing || api::PeekMessageW(&close, window, WM_CLOSE, WM_CLOSE, PM_NOREMOVE)) {
      return 0;
    }
    if (api::IsIconic(window)) api::ShowWindow(window, SW_RESTORE);
    api::SetForegroundWindow(window);
    if (currentApp) currentApp->focusShownPane();
    return kActivatedReply;
  }
  switch (message) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
      // A start from now on waits for this process to end and opens its own window.
      withdrawUserWindow();
      // Page messages that have not started are dropped; one in progress ends with the process.
      // A page completing after this finds no window to check, rather than one of size 0.
      if (currentApp) {
        currentApp->postTarget = nullptr;
        currentApp->pageMessages.close();
        currentApp->hwnd = nullptr;
      }
      api::PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      // The first WM_SIZE comes during CreateWindowExW, before hwnd is stored: resize skips it.
      if (currentApp) currentApp->resize();
      return 0;
    case WM_CLOSE:
      windowClosing = true;
      api::DestroyWindow(window);
      return 0;
    case WM_CHAR:
      // Typed while the window has the keyboard because no page can take it yet: kept for
      // the input page, in order, with Shift's state for Enter.
      if (currentApp && currentApp->keepEarlyKey(static_cast<wchar_t>(wParam),
                                                 (api::GetKeyState(VK_SHIFT) & 0x8000) != 0)) {
        return 0;
      }
      return api::DefWindowProcW(window, message, wParam, lParam);
    case WM_MOVE:
      if (currentApp) currentApp->notifyMoved();
      return 0;
    case WM_SETFOCUS:
      // Activation (Alt+Tab, a closed box, a click on the caption) hands the keyboard to this
      // window; the web view the user sees takes it on, its focused element and caret intact.
      if (currentApp) currentApp->focusShownPane();
      return 0;
    case wmEnsureVisible:
      // The pane is one of the app's, which are never freed.
      if (currentApp && wParam) currentApp->ensureVisible(*reinterpret_cast<WebViewPane*>(wParam));
      return 0;
    case wmRetryingChanged:
      if (currentApp) currentApp->setRetrying(static_cast<CatchUpState>(wParam));
      return 0;
    case wmNoticeChanged:
      if (currentApp) currentApp->showNotice();
      return 0;
    case wmRemakeWebViews:
      if (currentApp) currentApp->remakeWebViews();
      return 0;
    case WM_TIMER:
      if (currentApp && currentApp->hangTimerFired(wParam)) return 0;
      return api::DefWindowProcW(window, message, wParam, lParam);
    case WM_DPICHANGED:
      // The window keeps its size in physical pixels; the strip's text follows the new DPI.
      if (currentApp) {
        currentApp->strip.useDpi(HIWORD(wParam));
        currentApp->resize();
      }
      return api::DefWindowProcW(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
      // The low four bits of a system command are the system's own.
      if ((wParam & 0xFFF0) == kShowPairingCommand) {
        if (currentApp) currentApp->showPairingPage();
        return 0;
      }
      // Alt pressed and released alone is the page's mode key, but the web view passes its
      // release on to the window, whose menu mode would then swallow the next key typed (with a
      // beep). The window has no menu bar to reach; Alt with a key (Alt+Space) still opens the
      // system menu.
      // Before the page exists, that Alt is kept for it like a typed character.
      if ((wParam & 0xFFF0) == SC_KEYMENU && lParam == 0) {
        if (currentApp) currentApp->keepEarlyModeKey();
        return 0;
      }
      return api::DefWindowProcW(window, message, wParam, lParam);
    default:
      return api::DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT CALLBACK paneWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return api::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace shell

void Run() {
  // C++ keeps main on the thread that the process started with, so COM, the window and every
  // WebView2 callback share one OS thread without further binding.
  shell::runApp();
}

}  // namespace tavelo
