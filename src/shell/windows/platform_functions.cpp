#include "shell/windows/platform_functions.h"

#include <atomic>
#include <string>

#include "core/text/utf8.h"
#include "window/product.h"

namespace tavelo::shell::api {
namespace {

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
  // A full path, and its imports from its own folder first, never from the current folder.
  return LoadLibraryExW((folder + L"\\" + name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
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
              : loadFromFolder(name_, kSearchApplicationDir | kSearchSystem32, programFolder());
      if (m) module_.store(m, std::memory_order_release);
    }
    return m;
  }
  FARPROC find(const char* function) {
    HMODULE m = module();
    return m ? GetProcAddress(m, function) : nullptr;
  }

 private:
  const wchar_t* name_;
  Origin origin_;
  std::atomic<HMODULE> module_{nullptr};
};

LazyLibrary kernel32(L"kernel32.dll", Origin::system32);
LazyLibrary user32(L"user32.dll", Origin::system32);
LazyLibrary gdi32(L"gdi32.dll", Origin::system32);
LazyLibrary ole32(L"ole32.dll", Origin::system32);
LazyLibrary advapi32(L"advapi32.dll", Origin::system32);
// Microsoft's loader, when the user put it beside the program. The flags also govern where its
// own imports are found: System32 must be among them, or a system library outside KnownDLLs
// that the loader imports cannot be found and the loader is never used.
LazyLibrary webView2Loader(L"WebView2Loader.dll", Origin::programFolder);

LazyLibrary& libraryOf(SystemLibrary library) {
  switch (library) {
    case SystemLibrary::kernel32:
      return kernel32;
    case SystemLibrary::user32:
      return user32;
    case SystemLibrary::gdi32:
      return gdi32;
    case SystemLibrary::ole32:
      return ole32;
    case SystemLibrary::advapi32:
      break;
  }
  return advapi32;
}

using GetVersionFn = HRESULT(STDAPICALLTYPE*)(const wchar_t*, wchar_t**);
using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(const wchar_t*, const wchar_t*, void*, void*);

// The loader's two functions; null while the loader or the function is missing.
GetVersionFn loaderGetVersion() {
  return procAs<GetVersionFn>(webView2Loader.find("GetAvailableCoreWebView2BrowserVersionString"));
}
CreateEnvironmentFn loaderCreateEnvironment() {
  return procAs<CreateEnvironmentFn>(
      webView2Loader.find("CreateCoreWebView2EnvironmentWithOptions"));
}

}  // namespace

namespace detail {

AnyFunction findSystemFunction(SystemLibrary which, const char* name) {
  return reinterpret_cast<AnyFunction>(libraryOf(which).find(name));
}

AnyFunction resolveSystemFunction(SystemLibrary which, const char* name) {
  LazyLibrary& library = libraryOf(which);
  if (FARPROC proc = library.find(name)) return reinterpret_cast<AnyFunction>(proc);
  const std::u16string product = utf8ToUtf16(kProductName, /*wtf8=*/false);
  const std::wstring caption(product.begin(), product.end());
  std::wstring text = caption + L" 无法在系统库 ";
  text += library.name();
  text += L" 中找到函数 ";
  for (const char* c = name; *c; ++c) text.push_back(static_cast<wchar_t>(*c));
  text += L"，程序无法运行。";
  // Found directly: the box must not depend on the lookup that just failed.
  if (auto box = procAs<decltype(&::MessageBoxW)>(user32.find("MessageBoxW"))) {
    box(nullptr, text.c_str(), caption.c_str(), MB_OK);
  }
  ExitProcess(0);
}

}  // namespace detail

bool webView2LoaderPresent() {
  return loaderGetVersion() && loaderCreateEnvironment();
}

HRESULT GetAvailableCoreWebView2BrowserVersionString(const wchar_t* browserFolder,
                                                     wchar_t** versionInfo) {
  return loaderGetVersion()(browserFolder, versionInfo);
}

HRESULT CreateCoreWebView2EnvironmentWithOptions(const wchar_t* browserFolder,
                                                 const wchar_t* userDataFolder,
                                                 void* environmentOptions,
                                                 void* environmentCompletedHandler) {
  return loaderCreateEnvironment()(browserFolder, userDataFolder, environmentOptions,
                                   environmentCompletedHandler);
}

HMODULE loadLibraryByPath(const std::wstring& path) {
  HMODULE m = LoadLibraryExW(path.c_str(), nullptr, kSearchDllLoadDir | kSearchSystem32);
  if (!searchFlagsUnknown(m)) return m;
  // The older flag with the same effect for a full path: neighbours come from its folder.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace tavelo::shell::api
