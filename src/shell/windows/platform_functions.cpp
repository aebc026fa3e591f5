#include "shell/windows/platform_functions.h"

#include <atomic>
#include <string>

namespace tavelo::shell::api {
namespace {

using AnyFunction = void (*)();

class LazyLibrary {
 public:
  explicit constexpr LazyLibrary(const wchar_t* name) : name_(name) {}
  const wchar_t* name() const { return name_; }
  // Loaded on first use; a race between threads only loads it twice, which Windows counts.
  HMODULE module() {
    HMODULE m = module_.load(std::memory_order_acquire);
    if (!m) {
      m = LoadLibraryW(name_);
      if (m) module_.store(m, std::memory_order_release);
    }
    return m;
  }

 private:
  const wchar_t* name_;
  std::atomic<HMODULE> module_{nullptr};
};

LazyLibrary kernel32(L"kernel32.dll");
LazyLibrary user32(L"user32.dll");
LazyLibrary ole32(L"ole32.dll");
// By its bare name: the system's search looks in the program's folder first.
LazyLibrary webView2Loader(L"WebView2Loader.dll");

template <class Fn>
class LazyFunction {
 public:
  constexpr LazyFunction(LazyLibrary& library, const char* name) : library_(library), name_(name) {}
  const char* name() const { return name_; }
  const wchar_t* libraryName() const { return library_.name(); }
  // nullptr when the library or the function cannot be found.
  Fn get() {
    Fn fn = fn_.load(std::memory_order_acquire);
    if (!fn) {
      HMODULE m = library_.module();
      FARPROC proc = m ? GetProcAddress(m, name_) : nullptr;
      // Through void(*)(): the one function pointer type that converts to any other cleanly.
      fn = proc ? reinterpret_cast<Fn>(reinterpret_cast<AnyFunction>(proc)) : nullptr;
      if (fn) fn_.store(fn, std::memory_order_release);
    }
    return fn;
  }

 private:
  LazyLibrary& library_;
  const char* name_;
  std::atomic<Fn> fn_{nullptr};
};

#define TAVELO_LAZY(library, ret, name, ...) \
  LazyFunction<ret(WINAPI*)(__VA_ARGS__)> lazy##name(library, #name)

TAVELO_LAZY(kernel32, HMODULE, GetModuleHandleW, const wchar_t*);
TAVELO_LAZY(user32, ATOM, RegisterClassExW, const wndClassEx*);
TAVELO_LAZY(user32, HWND, CreateWindowExW, DWORD, const wchar_t*, const wchar_t*, DWORD, int, int,
            int, int, HWND, HMENU, HINSTANCE, void*);
TAVELO_LAZY(user32, LRESULT, DefWindowProcW, HWND, UINT, WPARAM, LPARAM);
TAVELO_LAZY(user32, BOOL, DestroyWindow, HWND);
TAVELO_LAZY(user32, LRESULT, DispatchMessageW, const msg*);
TAVELO_LAZY(user32, BOOL, GetClientRect, HWND, rect*);
TAVELO_LAZY(user32, BOOL, GetMessageW, msg*, HWND, UINT, UINT);
TAVELO_LAZY(user32, HCURSOR, LoadCursorW, HINSTANCE, const wchar_t*);
TAVELO_LAZY(user32, HICON, LoadIconW, HINSTANCE, const wchar_t*);
TAVELO_LAZY(user32, HANDLE, LoadImageW, HINSTANCE, const wchar_t*, UINT, int, int, UINT);
TAVELO_LAZY(user32, int, MessageBoxW, HWND, const wchar_t*, const wchar_t*, UINT);
TAVELO_LAZY(user32, void, PostQuitMessage, int);
TAVELO_LAZY(user32, BOOL, PostMessageW, HWND, UINT, WPARAM, LPARAM);
TAVELO_LAZY(user32, LRESULT, SendMessageW, HWND, UINT, WPARAM, LPARAM);
TAVELO_LAZY(user32, BOOL, SetWindowTextW, HWND, const wchar_t*);
TAVELO_LAZY(user32, BOOL, ShowWindow, HWND, int);
TAVELO_LAZY(user32, BOOL, TranslateMessage, const msg*);
TAVELO_LAZY(user32, BOOL, UpdateWindow, HWND);
TAVELO_LAZY(ole32, HRESULT, CoInitializeEx, void*, DWORD);
TAVELO_LAZY(ole32, void, CoUninitialize);
TAVELO_LAZY(ole32, void, CoTaskMemFree, void*);
TAVELO_LAZY(webView2Loader, HRESULT, GetAvailableCoreWebView2BrowserVersionString, const wchar_t*,
            wchar_t**);
TAVELO_LAZY(webView2Loader, HRESULT, CreateCoreWebView2EnvironmentWithOptions, const wchar_t*,
            const wchar_t*, void*, void*);

#undef TAVELO_LAZY

// A Windows library of the program's own system that lacks a function it has had since
// Windows 7 is beyond repair: say which one and end the program normally.
template <class Fn>
[[noreturn]] void missingSystemFunction(LazyFunction<Fn>& fn) {
  std::wstring text = L"Tavelo键盘 无法在系统库 ";
  text += fn.libraryName();
  text += L" 中找到函数 ";
  for (const char* c = fn.name(); *c; ++c) text.push_back(static_cast<wchar_t>(*c));
  text += L"，程序无法运行。";
  if (auto box = lazyMessageBoxW.get()) box(nullptr, text.c_str(), L"Tavelo键盘", MB_OK);
  ExitProcess(0);
}

template <class Fn>
Fn need(LazyFunction<Fn>& fn) {
  if (Fn f = fn.get()) return f;
  missingSystemFunction(fn);
}

template <class Fn>
Error needLoader(LazyFunction<Fn>& fn, Fn& out) {
  out = fn.get();
  if (out) return {};
  if (!webView2Loader.module()) {
    return fail(
        "未找到 WebView2 加载库（WebView2Loader.dll）。\n\n"
        "Tavelo键盘 需要把 Microsoft WebView2 SDK 中的 WebView2Loader.dll 放在程序所在的文件夹"
        "中。请放好该文件后重新打开程序。");
  }
  return fail(std::string("WebView2 加载库（WebView2Loader.dll）中没有函数 ") + fn.name() +
              "。\n\n请换用 Microsoft WebView2 SDK 中的 WebView2Loader.dll，放在程序所在的文件夹"
              "中，然后重新打开程序。");
}

}  // namespace

HMODULE GetModuleHandleW(const wchar_t* moduleName) {
  return need(lazyGetModuleHandleW)(moduleName);
}
ATOM RegisterClassExW(const wndClassEx* windowClass) {
  return need(lazyRegisterClassExW)(windowClass);
}
HWND CreateWindowExW(DWORD exStyle, const wchar_t* className, const wchar_t* windowName,
                     DWORD style, int x, int y, int width, int height, HWND parent, HMENU menu,
                     HINSTANCE instance, void* param) {
  return need(lazyCreateWindowExW)(exStyle, className, windowName, style, x, y, width, height,
                                   parent, menu, instance, param);
}
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return need(lazyDefWindowProcW)(window, message, wParam, lParam);
}
BOOL DestroyWindow(HWND window) {
  return need(lazyDestroyWindow)(window);
}
LRESULT DispatchMessageW(const msg* message) {
  return need(lazyDispatchMessageW)(message);
}
BOOL GetClientRect(HWND window, rect* client) {
  return need(lazyGetClientRect)(window, client);
}
BOOL GetMessageW(msg* message, HWND window, UINT filterMin, UINT filterMax) {
  return need(lazyGetMessageW)(message, window, filterMin, filterMax);
}
HCURSOR LoadCursorW(HINSTANCE instance, const wchar_t* cursorName) {
  return need(lazyLoadCursorW)(instance, cursorName);
}
HICON LoadIconW(HINSTANCE instance, const wchar_t* iconName) {
  return need(lazyLoadIconW)(instance, iconName);
}
HANDLE LoadImageW(HINSTANCE instance, const wchar_t* name, UINT type, int cx, int cy, UINT load) {
  return need(lazyLoadImageW)(instance, name, type, cx, cy, load);
}
int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  return need(lazyMessageBoxW)(owner, text, caption, type);
}
void PostQuitMessage(int exitCode) {
  need(lazyPostQuitMessage)(exitCode);
}
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return need(lazyPostMessageW)(window, message, wParam, lParam);
}
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return need(lazySendMessageW)(window, message, wParam, lParam);
}
BOOL SetWindowTextW(HWND window, const wchar_t* text) {
  return need(lazySetWindowTextW)(window, text);
}
BOOL ShowWindow(HWND window, int command) {
  return need(lazyShowWindow)(window, command);
}
BOOL TranslateMessage(const msg* message) {
  return need(lazyTranslateMessage)(message);
}
BOOL UpdateWindow(HWND window) {
  return need(lazyUpdateWindow)(window);
}
HRESULT CoInitializeEx(void* reserved, DWORD coInit) {
  return need(lazyCoInitializeEx)(reserved, coInit);
}
void CoUninitialize() {
  need(lazyCoUninitialize)();
}
void CoTaskMemFree(void* memory) {
  need(lazyCoTaskMemFree)(memory);
}

Result<HRESULT> GetAvailableCoreWebView2BrowserVersionString(const wchar_t* browserFolder,
                                                             wchar_t** versionInfo) {
  decltype(lazyGetAvailableCoreWebView2BrowserVersionString.get()) fn = nullptr;
  if (Error err = needLoader(lazyGetAvailableCoreWebView2BrowserVersionString, fn)) return err;
  return fn(browserFolder, versionInfo);
}

Result<HRESULT> CreateCoreWebView2EnvironmentWithOptions(const wchar_t* browserFolder,
                                                         const wchar_t* userDataFolder,
                                                         void* environmentOptions,
                                                         void* environmentCompletedHandler) {
  decltype(lazyCreateCoreWebView2EnvironmentWithOptions.get()) fn = nullptr;
  if (Error err = needLoader(lazyCreateCoreWebView2EnvironmentWithOptions, fn)) return err;
  return fn(browserFolder, userDataFolder, environmentOptions, environmentCompletedHandler);
}

}  // namespace tavelo::shell::api
