// The Windows window's way to the pairing code in failure messages: the window menu (the icon
// at the top left).
#pragma once

#include <string>

#include "window/failure_steps.h"

namespace tavelo::shell {

inline FailureSteps windowFailureSteps() {
  return tavelo::windowFailureSteps(std::string("点窗口左上角的图标，选“") + kShowPairingMenuText +
                                    "”");
}

}  // namespace tavelo::shell
