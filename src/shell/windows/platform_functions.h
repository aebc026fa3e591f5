// Win32 and WebView2 loader functions, each found by name in its library the first time it is
// called; no library is loaded before one of its functions is needed. The wrappers keep the
// platform's names and argument order. Libraries come only from System32 or, for
// WebView2Loader.dll, the program's own folder: never from the current folder or PATH, where
// anyone who can drop a file would get their code run.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/result.h"
#include "shell/windows/win32_records.h"

namespace tavelo::shell::api {

// kernel32.dll
HMODULE GetModuleHandleW(const wchar_t* moduleName);

// user32.dll
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR itemId, const wchar_t* text);
ATOM RegisterClassExW(const wndClassEx* windowClass);
HWND CreateWindowExW(DWORD exStyle, const wchar_t* className, const wchar_t* windowName,
                     DWORD style, int x, int y, int width, int height, HWND parent, HMENU menu,
                     HINSTANCE instance, void* param);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL DestroyWindow(HWND window);
LRESULT DispatchMessageW(const msg* message);
BOOL GetClientRect(HWND window, rect* client);
BOOL GetMessageW(msg* message, HWND window, UINT filterMin, UINT filterMax);
HMENU GetSystemMenu(HWND window, BOOL revert);
HCURSOR LoadCursorW(HINSTANCE instance, const wchar_t* cursorName);
HICON LoadIconW(HINSTANCE instance, const wchar_t* iconName);
HANDLE LoadImageW(HINSTANCE instance, const wchar_t* name, UINT type, int cx, int cy, UINT load);
int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
void PostQuitMessage(int exitCode);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetWindowTextW(HWND window, const wchar_t* text);
BOOL ShowWindow(HWND window, int command);
BOOL TranslateMessage(const msg* message);
BOOL UpdateWindow(HWND window);

// ole32.dll
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();
void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* memory);

// advapi32.dll
LSTATUS RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result);
LSTATUS RegQueryValueExW(HKEY key, const wchar_t* valueName, DWORD* reserved, DWORD* type,
                         BYTE* data, DWORD* dataSize);
LSTATUS RegCloseKey(HKEY key);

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
