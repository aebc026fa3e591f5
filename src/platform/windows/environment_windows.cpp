#include "platform/environment.h"
#include "platform/windows/win_text.h"

namespace tavelo::platform {

std::string environmentVariable(const char* name) {
  // getenv would give the value in the ANSI code page, mangling a key id such as "桌面-1".
  return win::environmentValue(win::wide(name).c_str());
}

}  // namespace tavelo::platform
