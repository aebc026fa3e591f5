// The program's name as the user reads it: the window's title, its boxes and dialogs, and the
// steps that name the program.
#pragma once

#include <string>
#include <string_view>

namespace tavelo {

inline constexpr char kProductName[] = "Tavelo键盘";

// "请关闭 Tavelo键盘 后重新打开。": the step after a failure the window cannot mend by itself.
inline std::string reopenStep() {
  return std::string("请关闭 ") + kProductName + " 后重新打开。";
}

// "Tavelo键盘 - status": the title while the window has something to say.
inline std::string titleWith(std::string_view status) {
  std::string title(kProductName);
  title.append(" - ").append(status);
  return title;
}

}  // namespace tavelo
