// Finds and starts the installed WebView2 Runtime: through Microsoft's WebView2Loader.dll when
// it sits beside the program, otherwise by the program's own lookup, so that no extra file is
// needed. The own lookup reads only the runtime's registration; it ignores the loader's
// override variables and policies.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavelo::shell::webview2 {

using RuntimeVersion = std::array<std::uint32_t, 4>;

// The oldest runtime that offers the start-up export the own lookup calls.
inline constexpr RuntimeVersion kOldestRuntime = {86, 0, 616, 0};

// "120.0.2210.91" to its four numbers; missing trailing parts are 0. Anything else that is not
// one to four dot-separated decimal numbers is no version.
std::optional<RuntimeVersion> parseRuntimeVersion(std::wstring_view text);

// A drive path (C:\folder or C:/folder) or a UNC path (\\server\share\folder). Anything else
// (C:folder, \folder, folder, .\folder) depends on the current drive or folder, where whoever
// can write a file could plant a runtime of their own.
bool isAbsolutePath(std::wstring_view path);

struct InstalledRuntime {
  std::wstring version;
  std::wstring library;  // <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll
};

// The first channel, stable to Canary, registered in the 32-bit registry view of HKLM and then
// of HKCU whose folder is an absolute path and holds a recent enough runtime library.
std::optional<InstalledRuntime> findInstalledRuntime();

// GetAvailableCoreWebView2BrowserVersionString(null, version): the loader's answer, or the
// same from the own lookup, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when nothing is installed.
// A version handed out is freed with CoTaskMemFree.
HRESULT availableBrowserVersion(wchar_t** version);

// CreateCoreWebView2EnvironmentWithOptions(null, userDataFolder, null, handler), through the
// loader or straight into the installed runtime.
HRESULT createEnvironment(const wchar_t* userDataFolder, void* handler);

}  // namespace tavelo::shell::webview2
