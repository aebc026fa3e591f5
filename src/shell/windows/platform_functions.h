// Win32 and WebView2 loader functions, each found by name in its library the first time it is
// called; no library is loaded before one of its functions is needed. Each Win32 function is
// typed from the platform's own declaration (decltype(&::CreateWindowExW)), so the compiler
// checks every call against the real signature. Libraries come only from System32 or, for
// WebView2Loader.dll, the program's own folder: never from the current folder or PATH, where
// anyone who can drop a file would get their code run.
#pragma once

#include <windows.h>

#include <sddl.h>

#include <atomic>
#include <string>

namespace tavelo::shell::api {

enum class SystemLibrary { kernel32, user32, gdi32, ole32, advapi32 };

namespace detail {
using AnyFunction = void (*)();
// The function's address in its library, loading the library first if need be. A system library
// of a supported Windows that lacks the function is beyond repair: this says which one and ends
// the program normally.
AnyFunction resolveSystemFunction(SystemLibrary library, const char* name);
// The same, or null when the library lacks the function.
AnyFunction findSystemFunction(SystemLibrary library, const char* name);
}  // namespace detail

// What GetProcAddress found, as the function's real type (null stays null). Through void(*)():
// the one function pointer type that converts to any other cleanly.
template <class Fn>
Fn procAs(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<detail::AnyFunction>(proc));
}

template <class Fn>
class SystemFunction;

// Called like the platform function it stands for.
template <class R, class... Args>
class SystemFunction<R (*)(Args...)> {
 public:
  using Fn = R (*)(Args...);
  constexpr SystemFunction(SystemLibrary library, const char* name)
      : library_(library), name_(name) {}
  R operator()(Args... args) { return target()(args...); }

 private:
  // A race between threads resolves it twice, to the same address.
  Fn target() {
    Fn fn = fn_.load(std::memory_order_acquire);
    if (!fn) {
      fn = reinterpret_cast<Fn>(detail::resolveSystemFunction(library_, name_));
      fn_.store(fn, std::memory_order_release);
    }
    return fn;
  }

  SystemLibrary library_;
  const char* name_;
  std::atomic<Fn> fn_{nullptr};
};

// A function that older Windows versions lack: available() says whether this one has it, and
// only then may it be called.
template <class Fn>
class OptionalSystemFunction;

template <class R, class... Args>
class OptionalSystemFunction<R (*)(Args...)> {
 public:
  using Fn = R (*)(Args...);
  constexpr OptionalSystemFunction(SystemLibrary library, const char* name)
      : library_(library), name_(name) {}
  bool available() { return target() != nullptr; }
  R operator()(Args... args) { return target()(args...); }

 private:
  Fn target() {
    if (!looked_.load(std::memory_order_acquire)) {
      fn_.store(reinterpret_cast<Fn>(detail::findSystemFunction(library_, name_)),
                std::memory_order_release);
      looked_.store(true, std::memory_order_release);
    }
    return fn_.load(std::memory_order_acquire);
  }

  SystemLibrary library_;
  const char* name_;
  std::atomic<Fn> fn_{nullptr};
  std::atomic<bool> looked_{false};
};

#define TAVELO_OPTIONAL_SYSTEM_FUNCTION(library, name) \
  inline constinit OptionalSystemFunction<decltype(&::name)> name(SystemLibrary::library, #name)

#define TAVELO_SYSTEM_FUNCTION(library, name) \
  inline constinit SystemFunction<decltype(&::name)> name(SystemLibrary::library, #name)

TAVELO_SYSTEM_FUNCTION(kernel32, CloseHandle);
TAVELO_SYSTEM_FUNCTION(kernel32, CreateFileMappingW);
TAVELO_SYSTEM_FUNCTION(kernel32, CreateMutexW);
TAVELO_SYSTEM_FUNCTION(kernel32, GetModuleHandleW);
TAVELO_SYSTEM_FUNCTION(kernel32, LocalFree);
TAVELO_SYSTEM_FUNCTION(kernel32, MapViewOfFile);
TAVELO_SYSTEM_FUNCTION(kernel32, OpenProcess);
TAVELO_SYSTEM_FUNCTION(kernel32, UnmapViewOfFile);
TAVELO_SYSTEM_FUNCTION(kernel32, WaitForSingleObject);

TAVELO_SYSTEM_FUNCTION(user32, AllowSetForegroundWindow);
TAVELO_SYSTEM_FUNCTION(user32, AppendMenuW);
TAVELO_SYSTEM_FUNCTION(user32, CallWindowProcW);
TAVELO_SYSTEM_FUNCTION(user32, CreateWindowExW);
TAVELO_SYSTEM_FUNCTION(user32, DefWindowProcW);
TAVELO_SYSTEM_FUNCTION(user32, DestroyWindow);
TAVELO_SYSTEM_FUNCTION(user32, DispatchMessageW);
TAVELO_SYSTEM_FUNCTION(user32, DrawTextW);
TAVELO_SYSTEM_FUNCTION(user32, FillRect);
TAVELO_SYSTEM_FUNCTION(user32, GetActiveWindow);
TAVELO_SYSTEM_FUNCTION(user32, GetClientRect);
TAVELO_SYSTEM_FUNCTION(user32, GetDC);
TAVELO_SYSTEM_FUNCTION(user32, GetFocus);
TAVELO_SYSTEM_FUNCTION(user32, GetKeyState);
TAVELO_SYSTEM_FUNCTION(user32, GetMessageW);
TAVELO_SYSTEM_FUNCTION(user32, GetMonitorInfoW);
TAVELO_SYSTEM_FUNCTION(user32, GetParent);
TAVELO_SYSTEM_FUNCTION(user32, GetSysColor);
TAVELO_SYSTEM_FUNCTION(user32, GetSysColorBrush);
TAVELO_SYSTEM_FUNCTION(user32, GetSystemMenu);
TAVELO_SYSTEM_FUNCTION(user32, GetSystemMetrics);
TAVELO_SYSTEM_FUNCTION(user32, GetWindowLongPtrW);
TAVELO_SYSTEM_FUNCTION(user32, GetWindowRect);
TAVELO_SYSTEM_FUNCTION(user32, GetWindowThreadProcessId);
TAVELO_SYSTEM_FUNCTION(user32, IsChild);
TAVELO_SYSTEM_FUNCTION(user32, IsIconic);
TAVELO_SYSTEM_FUNCTION(user32, IsWindow);
TAVELO_SYSTEM_FUNCTION(user32, IsWindowVisible);
TAVELO_SYSTEM_FUNCTION(user32, KillTimer);
TAVELO_SYSTEM_FUNCTION(user32, LoadCursorW);
TAVELO_SYSTEM_FUNCTION(user32, LoadIconW);
TAVELO_SYSTEM_FUNCTION(user32, LoadImageW);
TAVELO_SYSTEM_FUNCTION(user32, MessageBoxW);
TAVELO_SYSTEM_FUNCTION(user32, MonitorFromWindow);
TAVELO_SYSTEM_FUNCTION(user32, NotifyWinEvent);
TAVELO_SYSTEM_FUNCTION(user32, PeekMessageW);
TAVELO_SYSTEM_FUNCTION(user32, PostMessageW);
TAVELO_SYSTEM_FUNCTION(user32, PostQuitMessage);
TAVELO_SYSTEM_FUNCTION(user32, RedrawWindow);
TAVELO_SYSTEM_FUNCTION(user32, RegisterClassExW);
TAVELO_SYSTEM_FUNCTION(user32, RegisterWindowMessageW);
TAVELO_SYSTEM_FUNCTION(user32, ReleaseDC);
TAVELO_SYSTEM_FUNCTION(user32, SendMessageTimeoutW);
TAVELO_SYSTEM_FUNCTION(user32, SendMessageW);
TAVELO_SYSTEM_FUNCTION(user32, SetFocus);
TAVELO_SYSTEM_FUNCTION(user32, SetForegroundWindow);
TAVELO_SYSTEM_FUNCTION(user32, SetTimer);
TAVELO_SYSTEM_FUNCTION(user32, SetWindowLongPtrW);
TAVELO_SYSTEM_FUNCTION(user32, SetWindowPos);
TAVELO_SYSTEM_FUNCTION(user32, SetWindowTextW);
TAVELO_SYSTEM_FUNCTION(user32, ShowWindow);
TAVELO_SYSTEM_FUNCTION(user32, SystemParametersInfoW);
TAVELO_SYSTEM_FUNCTION(user32, TranslateMessage);
TAVELO_SYSTEM_FUNCTION(user32, UpdateWindow);
// Windows 10 1607 and later.
TAVELO_OPTIONAL_SYSTEM_FUNCTION(user32, GetDpiForWindow);
TAVELO_OPTIONAL_SYSTEM_FUNCTION(user32, GetSystemMetricsForDpi);
TAVELO_OPTIONAL_SYSTEM_FUNCTION(user32, SystemParametersInfoForDpi);

TAVELO_SYSTEM_FUNCTION(gdi32, CreateFontIndirectW);
TAVELO_SYSTEM_FUNCTION(gdi32, DeleteObject);
TAVELO_SYSTEM_FUNCTION(gdi32, GetDeviceCaps);
TAVELO_SYSTEM_FUNCTION(gdi32, SelectObject);
TAVELO_SYSTEM_FUNCTION(gdi32, SetBkColor);
TAVELO_SYSTEM_FUNCTION(gdi32, SetTextColor);

TAVELO_SYSTEM_FUNCTION(ole32, CoInitializeEx);
TAVELO_SYSTEM_FUNCTION(ole32, CoUninitialize);
TAVELO_SYSTEM_FUNCTION(ole32, CoTaskMemAlloc);
TAVELO_SYSTEM_FUNCTION(ole32, CoTaskMemFree);

TAVELO_SYSTEM_FUNCTION(advapi32, ConvertSidToStringSidW);
TAVELO_SYSTEM_FUNCTION(advapi32, GetTokenInformation);
TAVELO_SYSTEM_FUNCTION(advapi32, OpenProcessToken);
TAVELO_SYSTEM_FUNCTION(advapi32, RegOpenKeyExW);
TAVELO_SYSTEM_FUNCTION(advapi32, RegQueryValueExW);
TAVELO_SYSTEM_FUNCTION(advapi32, RegCloseKey);

#undef TAVELO_SYSTEM_FUNCTION
#undef TAVELO_OPTIONAL_SYSTEM_FUNCTION

// WebView2Loader.dll, which is not part of Windows and may be missing: true when it sits beside
// the program and offers both functions below, which may then be called.
bool webView2LoaderPresent();
HRESULT GetAvailableCoreWebView2BrowserVersionString(const wchar_t* browserFolder,
                                                     wchar_t** versionInfo);
HRESULT CreateCoreWebView2EnvironmentWithOptions(const wchar_t* browserFolder,
                                                 const wchar_t* userDataFolder,
                                                 void* environmentOptions,
                                                 void* environmentCompletedHandler);

// A library given by its full path, whose own neighbours load from its folder; null with the
// thread's last error set when it cannot be loaded.
HMODULE loadLibraryByPath(const std::wstring& path);

}  // namespace tavelo::shell::api
