// How the simulated phone misbehaves, switched while it runs (see control_endpoint.h).
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo::device {

struct FaultMode {
  enum class Kind {
    None,             // serve normally
    Refuse,           // no listener: connections are refused; the text is kept
    Status,           // read the request, answer `status` and apply nothing
    HangAfterApply,   // apply, then send nothing until the client gives up
    CloseAfterApply,  // apply, then close the connection without a reply
    CloseBeforeRead,  // close each connection as soon as it is accepted
  };
  Kind kind = Kind::None;
  int status = 0;  // for Status: 200..599
  bool operator==(const FaultMode&) const = default;
};

// The control protocol's names: "none", "refuse", "status 503", "hang",
// "close-after-apply", "close-before-read". Surrounding white space is ignored.
Result<FaultMode> parseFaultMode(std::string_view text);
std::string faultModeName(const FaultMode& mode);

inline constexpr const char* kFaultModeHelp =
    "  none                serve normally\n"
    "  refuse              close the listener (connections refused); the text is kept\n"
    "  status CODE         read each request and answer CODE (200..599) without applying it\n"
    "  hang                apply each command, then send nothing until the client gives up\n"
    "  close-after-apply   apply each command, then close the connection without a reply\n"
    "  close-before-read   close each connection before reading its request\n";

}  // namespace tavelo::device
