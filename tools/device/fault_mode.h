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
    Unanswered,       // connection attempts are never answered, as for a phone off the network
    Status,           // read the request, answer `status` and apply nothing
    HangAfterApply,   // apply, then send nothing until the client gives up
    CloseAfterApply,  // apply, then close the connection without a reply
    CloseBeforeRead,  // close each connection as soon as it is accepted
  };
  Kind kind = Kind::None;
  int status = 0;  // for Status: 300..599
  bool operator==(const FaultMode&) const = default;
};

// The control protocol's names: "none", "refuse", "unanswered", "status 503", "hang",
// "close-after-apply", "close-before-read". Surrounding white space is ignored.
Result<FaultMode> parseFaultMode(std::string_view text);
std::string faultModeName(const FaultMode& mode);

inline constexpr const char* kFaultModeHelp =
    "  none                正常服务\n"
    "  refuse              关闭监听（连接被拒绝）；已有文本保留\n"
    "  unanswered          端口保留，但连接请求永远得不到回应（像手机离开了网络）\n"
    "  status CODE         读取每个请求，回复状态码 CODE（300..599，不能是 2xx），不执行命令\n"
    "  hang                执行每个命令后不再回复，直到客户端放弃\n"
    "  close-after-apply   执行每个命令后关闭连接，不回复\n"
    "  close-before-read   接受连接后不读请求，立即关闭\n";

}  // namespace tavelo::device
