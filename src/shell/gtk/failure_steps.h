// The Linux window's way to the pairing code in failure messages: F1, or the page's right-click
// menu.
#pragma once

#include <string>

#include "window/failure_steps.h"

namespace tavelo::gtkshell {

inline FailureSteps windowFailureSteps() {
  return tavelo::windowFailureSteps(std::string("按 F1，或在输入页上点右键选“") +
                                    kShowPairingMenuText + "”");
}

}  // namespace tavelo::gtkshell
