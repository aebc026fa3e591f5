#include "shell/windows/platform_functions.h"

#include <atomic>
#include <string>

namespace tavelo::shell::api {
namespace {

using AnyFunction = void (*)();

// The search flags of LoadLibraryExW (Windows 8, and Windows 7 with KB2533623).
constexpr DWORD kSearchDllLoadDir = 0x00000100;
constexpr DWORD kSearchApplicationDir = 0x00000200;
constexpr DWORD kSearchSystem32 = 0x00000800;

// A Windows that predates the search flags rejects them with this error; it then gets a full
// path, which keeps the search out of the current folder and PATH just the same.
bool searchFlagsUnknown(HMODULE m) {
  return !m && GetLastError() == ERROR_INVALID_PARAMETER;
}

std::wstring systemFolder() {
  wchar_t buffer[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

std::wstring programFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

HMODULE loadFromFolder(const wchar_t* name, DWORD searchFlag, const std::wstring& folder) {
  HMODULE m = LoadLibraryExW(name, nullptr, searchFlag);
  if (!searchFlagsUnknown(m)) return m;
  if (folder.empty()) return nullptr;
  return LoadLibraryW((folder + L"\\" + name).c_str());
}

enum class Origin { system32, programFolder };

class LazyLibrary {
 public:
  constexpr LazyLibrary(const wchar_t* name, Origin origin) : name_(name), origin_(origin) {}
  const wchar_t* name() const { return name_; }
  // Loaded on first use; a race between threads only loads it twice, which Windows counts.
  HMODULE module() {
    HMODULE m = module_.load(std::memory_order_acquire);
    if (!m) {
      m = origin_ == Origin::system32
              ? loadFromFolder(name_, kSearchSystem32, systemFolder())
              : loadFromFolder(name_, kSearchApplicationDir, programFolder());
      if (m) module_.store(m, std::memory_order_release);
    }
    return m;
  }

 private:
  const wchar_t* name_;
  Origin origin_;
  std::atomic<HMODULE> module_{nullptr};
};

LazyLibrary kernel32(L"kernel32.dll", Origin::system32);
LazyLibrary user32(L"user32.dll", Origin::system32);
LazyLibrary ole32(L"ole32.dll", Origin::system32);
LazyLibrary advapi32(L"advapi32.dll", Origin::system32);
// Microsoft's loader, when the user put it beside the program.
LazyLibrary webView2Loader(L"WebView2Loader.dll", Origin::programFolder);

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
TAVELO_LAZY(user32, BOOL, AppendMenuW, HMENU, UINT, UINT_PTR, const wchar_t*);
TAVELO_LAZY(user32, ATOM, RegisterClassExW, const wndClassEx*);
TAVELO_LAZY(user32, HWND, CreateWindowExW, DWORD, const wchar_t*, const wchar_t*, DWORD, int, int,
            int, int, HWND, HMENU, HINSTANCE, void*);
TAVELO_LAZY(user32, LRESULT, DefWindowProcW, HWND, UINT, WPARAM, LPARAM);
TAVELO_LAZY(user32, BOOL, DestroyWindow, HWND);
TAVELO_LAZY(user32, LRESULT, DispatchMessageW, const msg*);
TAVELO_LAZY(user32, BOOL, GetClientRect, HWND, rect*);
TAVELO_LAZY(user32, BOOL, GetMessageW, msg*, HWND, UINT, UINT);
TAVELO_LAZY(user32, HMENU, GetSystemMenu, HWND, BOOL);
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
TAVELO_LAZY(ole32, void*, CoTaskMemAlloc, std::size_t);
TAVELO_LAZY(ole32, void, CoTaskMemFree, void*);
TAVELO_LAZY(advapi32, LSTATUS, RegOpenKeyExW, HKEY, const wchar_t*, DWORD, REGSAM, HKEY*);
TAVELO_LAZY(advapi32, LSTATUS, RegQueryValueExW, HKEY, const wchar_t*, DWORD*, DWORD*, BYTE*,
            DWORD*);
TAVELO_LAZY(advapi32, LSTATUS, RegCloseKey, HKEY);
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

}  // namespace

HMODULE GetModuleHandleW(const wchar_t* moduleName) {
  return need(lazyGetModuleHandleW)(moduleName);
}
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR itemId, const wchar_t* text) {
  return need(lazyAppendMenuW)(menu, flags, itemId, text);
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
HMENU GetSystemMenu(HWND window, BOOL revert) {
  return need(lazyGetSystemMenu)(window, revert);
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

void* CoTaskMemAlloc(std::size_t size) {
  return need(lazyCoTaskMemAlloc)(size);
}
LSTATUS RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result) {
  return need(lazyRegOpenKeyExW)(key, subKey, options, access, result);
}
LSTATUS RegQueryValueExW(HKEY key, const wchar_t* valueName, DWORD* reserved, DWORD* type,
                         BYTE* data, DWORD* dataSize) {
  return need(lazyRegQueryValueExW)(key, valueName, reserved, type, data, dataSize);
}
LSTATUS RegCloseKey(HKEY key) {
  return need(lazyRegCloseKey)(key);
}

bool webView2LoaderPresent() {
  return lazyGetAvailableCoreWebView2BrowserVersionString.get() &&
         lazyCreateCoreWebView2EnvironmentWithOptions.get();
}

HRESULT GetAvailableCoreWebView2BrowserVersionString(const wchar_t* browserFolder,
                                                     wchar_t** versionInfo) {
  return lazyGetAvailableCoreWebView2BrowserVersionString.get()(browserFolder, versionInfo);
}

HRESULT CreateCoreWebView2EnvironmentWithOptions(const wchar_t* browserFolder,
                                                 const wchar_t* userDataFolder,
                                                 void* environmentOptions,
                                                 void* environmentCompletedHandler) {
  return lazyCreateCoreWebView2EnvironmentWithOptions.get()(
      browserFolder, userDataFolder, environmentOptions, environmentCompletedHandler);
}

HMODULE loadLibraryByPath(const std::wstring& path) {
  HMODULE m = LoadLibraryExW(path.c_str(), nullptr, kSearchDllLoadDir | kSearchSystem32);
  if (!searchFlagsUnknown(m)) return m;
  // The older flag with the same effect for a full path: neighbours come from its folder.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace tavelo::shell::api
