// Win32 and WebView2 loader functions, each found by name in its library the first time it is
// called; no library is loaded before one of its functions is needed. The wrappers keep the
// platform's names and argument order.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/result.h"
#include "shell/windows/win32_records.h"

namespace tavelo::shell::api {

// kernel32.dll
HMODULE GetModuleHandleW(const wchar_t* moduleName);

// user32.dll
ATOM RegisterClassExW(const wndClassEx* windowClass);
HWND CreateWindowExW(DWORD exStyle, const wchar_t* className, const wchar_t* windowName,
                     DWORD style, int x, int y, int width, int height, HWND parent, HMENU menu,
                     HINSTANCE instance, void* param);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL DestroyWindow(HWND window);
LRESULT DispatchMessageW(const msg* message);
BOOL GetClientRect(HWND window, rect* client);
BOOL GetMessageW(msg* message, HWND window, UINT filterMin, UINT filterMax);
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
void CoTaskMemFree(void* memory);

// WebView2Loader.dll, which is not part of Windows: a missing library or function comes back
// as an error that tells the user where the file belongs.
Result<HRESULT> GetAvailableCoreWebView2BrowserVersionString(const wchar_t* browserFolder,
                                                             wchar_t** versionInfo);
Result<HRESULT> CreateCoreWebView2EnvironmentWithOptions(const wchar_t* browserFolder,
                                                         const wchar_t* userDataFolder,
                                                         void* environmentOptions,
                                                         void* environmentCompletedHandler);

}  // namespace tavelo::shell::api
