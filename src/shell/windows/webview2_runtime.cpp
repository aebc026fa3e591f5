/*
 * Reports which runtime is installed and starts it, through the loader when that is present and
 * otherwise through a registry lookup. The lookup goes through the channels under both registry
 * roots and accepts a registered folder only if its path is absolute, its last name is a recent
 * enough version and the library file is in it. Nothing is remembered between calls, so the
 * version query and the environment's creation each search afresh. A lookup that finds nothing
 * returns an empty optional, which the two entry points turn into an HRESULT.
 */
#include "shell/windows/webview2_runtime.h"

#include <algorithm>
#include <vector>

#include "shell/windows/platform_functions.h"

namespace tavelo::shell::webview2 {
namespace {

// The runtime channels in the order a host looks for them: stable, Beta, Dev, Canary.
constexpr const wchar_t* kChannels[] = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};

constexpr REGSAM kRead32BitView = KEY_READ | KEY_WOW64_32KEY;

// The runtime's start-up export; Microsoft documents it with a warning that it may change.
using CreateInternal = HRESULT(STDAPICALLTYPE*)(bool checkRunningInstance, int runtimeType,
                                                const wchar_t* userDataFolder,
                                                void* environmentOptions, void* handler);
constexpr int kEvergreenRuntime = 0;

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// The REG_SZ value EBWebView of one channel; empty when it is missing or of another type.
std::wstring registeredFolder(HKEY root, const wchar_t* channel) {
  const std::wstring path =
      std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + channel;
  HKEY key = nullptr;
  if (api::RegOpenKeyExW(root, path.c_str(), 0, kRead32BitView, &key) != ERROR_SUCCESS) return {};
  std::wstring value;
  bool found = false;
  // The value may grow between the two reads; a few tries cover that.
  for (int attempt = 0; attempt < 4 && !found; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    if (api::RegQueryValueExW(key, L"EBWebView", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
      break;
    }
    // The size is in bytes, and one spare character is added: 10 stored bytes give 6 characters,
    // so the second read is offered 12 bytes. If the value has outgrown even that, ERROR_MORE_DATA
    // leads to another round with a fresh size.
    value.assign(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    const LSTATUS status = api::RegQueryValueExW(key, L"EBWebView", nullptr, &type,
                                                 reinterpret_cast<BYTE*>(value.data()), &got);
    if (status == ERROR_SUCCESS && type == REG_SZ) {
      value.resize(got / sizeof(wchar_t));
      found = true;
    } else if (status != ERROR_MORE_DATA) {
      break;
    }
  }
  api::RegCloseKey(key);
  if (!found) return {};
  // A stored string may or may not carry its terminating NULs.
  value.erase(std::find(value.begin(), value.end(), L'\0'), value.end());
  return value;
}

std::optional<InstalledRuntime> runtimeIn(std::wstring folder) {
  if (!isAbsolutePath(folder)) return std::nullopt;
  while (!folder.empty() && isSeparator(folder.back())) folder.pop_back();
  const auto slash = folder.find_last_of(L"\\/");
  const std::wstring version = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
  const auto parsed = parseRuntimeVersion(version);
  if (!parsed || *parsed < kOldestRuntime) return std::nullopt;
  std::wstring library = folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  const DWORD attributes = GetFileAttributesW(library.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  return InstalledRuntime{version, std::move(library)};
}

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), the loader's answer when no runtime is installed.
constexpr HRESULT kNothingInstalled = static_cast<HRESULT>(0x80070002);

}  // namespace

bool isAbsolutePath(std::wstring_view path) {
  const auto letter = [](wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
  };
  if (path.size() >= 3 && letter(path[0]) && path[1] == L':' && isSeparator(path[2])) return true;
  // A UNC path names a server and a share, neither of them empty.
  if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return false;
  const std::wstring_view rest = path.substr(2);
  const auto slash =
      static_cast<std::size_t>(std::find_if(rest.begin(), rest.end(), isSeparator) - rest.begin());
  // For \\server\share the rest is server\share: slash is 6 and the character at 7 starts the
  // share. Without a second separator slash equals the rest's length, so the middle test fails
  // before the index is used.
  return slash > 0 && slash + 1 < rest.size() && !isSeparator(rest[slash + 1]);
}

std::optional<RuntimeVersion> parseRuntimeVersion(std::wstring_view text) {
  RuntimeVersion version{};
  std::size_t part = 0;
  std::size_t digits = 0;
  for (wchar_t c : text) {
    if (c == L'.') {
      // Refuses an empty part, as in 1..2, and a fourth dot, which would raise part to 4, past the
      // end of the array.
      if (digits == 0 || ++part == version.size()) return std::nullopt;
      digits = 0;
    } else if (c >= L'0' && c <= L'9') {
      const std::uint64_t next =
          std::uint64_t{version[part]} * 10 + static_cast<unsigned>(c - L'0');
      // The sum is held in 64 bits, so 4294967296 is seen as too large here instead of wrapping to
      // 0 when narrowed.
      if (next > 0xFFFFFFFFu) return std::nullopt;
      version[part] = static_cast<std::uint32_t>(next);
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  // Catches empty text and a trailing dot, as in 120.
  if (digits == 0) return std::nullopt;
  return version;
}

std::optional<InstalledRuntime> findInstalledRuntime() {
  for (const wchar_t* channel : kChannels) {
    // Both roots are tried before the next channel, so a stable runtime registered for the user
    // wins over a machine-wide Beta. A folder that fails the checks only moves the search on.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      const std::wstring folder = registeredFolder(root, channel);
      if (folder.empty()) continue;
      if (auto runtime = runtimeIn(folder)) return runtime;
    }
  }
  return std::nullopt;
}

HRESULT availableBrowserVersion(wchar_t** version) {
  if (api::webView2LoaderPresent()) {
    return api::GetAvailableCoreWebView2BrowserVersionString(nullptr, version);
  }
  *version = nullptr;
  const auto runtime = findInstalledRuntime();
  if (!runtime) return kNothingInstalled;
  // Counts the terminating NUL: the 13 characters of 120.0.2210.91 take 28 bytes.
  const std::size_t bytes = (runtime->version.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(api::CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::copy(runtime->version.begin(), runtime->version.end(), copy);
  copy[runtime->version.size()] = L'\0';
  *version = copy;
  return S_OK;
}

HRESULT createEnvironment(const wchar_t* userDataFolder, void* handler) {
  if (api::webView2LoaderPresent()) {
    return api::CreateCoreWebView2EnvironmentWithOptions(nullptr, userDataFolder, nullptr, handler);
  }
  const auto runtime = findInstalledRuntime();
  if (!runtime) return kNothingInstalled;
  HMODULE library = api::loadLibraryByPath(runtime->library);
  if (!library) return HRESULT_FROM_WIN32(GetLastError());
  auto create = api::procAs<CreateInternal>(
      GetProcAddress(library, "CreateWebViewEnvironmentWithOptionsInternal"));
  if (!create) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  // Success here means only that creation has begun; the environment, or a later error, reaches
  // the handler.
  return create(true, kEvergreenRuntime, userDataFolder, nullptr, handler);
}

}  // namespace tavelo::shell::webview2
