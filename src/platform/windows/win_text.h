// Text at the Win32 boundary for the platform layer: UTF-8 inside, UTF-16 for the W calls.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tavelo::platform::win {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The system's message for an error code, without the trailing line break; the number
// when the system has no text for it.
std::string systemMessage(DWORD code);
// The variable's value; empty when it is unset.
std::string environmentValue(const wchar_t* name);

}  // namespace tavelo::platform::win
