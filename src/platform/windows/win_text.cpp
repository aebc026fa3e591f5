/*
 * Converts between UTF-8 strings and the UTF-16 of Windows calls, and fetches system messages and
 * environment variables through the wide calls so that they come back as UTF-8.
 */
#include "platform/windows/win_text.h"

#include <cstdio>

#include "core/text/utf8.h"

namespace tavelo::platform::win {

// wide and narrow copy unit by unit between the two types, which is only right while both are the
// same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

std::wstring wide(std::string_view utf8) {
  const std::u16string units = utf8ToUtf16(utf8, /*wtf8=*/true);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view utf16) {
  return utf16ToUtf8(std::u16string(utf16.begin(), utf16.end()), /*wtf8=*/true);
}

std::string systemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD len = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = len && buffer ? std::wstring(buffer, len) : std::wstring();
  // Windows allocated this buffer because of FORMAT_MESSAGE_ALLOCATE_BUFFER, so it is released
  // here once text holds a copy.
  if (buffer) LocalFree(buffer);
  // System messages usually end in a line break, which would split the error text they are put
  // into.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  if (text.empty()) {
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    return number;
  }
  return narrow(text);
}

std::string environmentValue(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    // On success n leaves out the NUL, so it is below the buffer size. A value of 300 characters
    // first returns 301, and the second pass with that size returns 300.
    if (n < value.size()) {
      value.resize(n);
      return narrow(value);
    }
    value.resize(n);  // n counts the terminating NUL when the buffer was too small
  }
}

}  // namespace tavelo::platform::win
