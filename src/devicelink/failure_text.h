// What the user reads when a command fails: a Chinese first line that names the cause and
// what to do, then the exact technical text (the HTTP client's error, or the phone's reply as
// "%s %s failed: %s %s"). The causes come from how the delivery ended, never from its text.
// Both windows and tavelo-send show these lines.
#pragma once

#include <string>
#include <string_view>

#include "platform/http.h"

namespace tavelo {

// "连接不到手机（ADDRESS）。…": the address goes between the two parts.
inline constexpr std::string_view kUnreachableLineStart = "连接不到手机（";
inline constexpr std::string_view kUnreachableLineEnd =
    "）。请确认手机端已打开、和电脑在同一个网络，并检查 IP 地址。";
inline constexpr std::string_view kPartlySentLine = "连接中断，命令没有送达手机。";
inline constexpr std::string_view kNoReplyLine = "命令已发出，但手机没有回复；文字可能已经输入。";
inline constexpr std::string_view kNotMadeLine = "命令没有发出：本机无法建立这个请求。";
inline constexpr std::string_view kSignatureRefusedLine =
    "手机没有接受这台电脑的签名。请在手机上重新扫描配对二维码（F1，或窗口菜单“显示配对二维码…”）。";
inline constexpr std::string_view kClockSkewLine =
    "电脑和手机的时间相差超过 5 分钟，手机拒绝了命令。请校准电脑的时间。";
inline constexpr std::string_view kCommandRefusedLine = "手机拒绝了这条命令。";
// A window's command while no key is stored: the window itself creates one.
inline constexpr std::string_view kNoKeyInWindowLine =
    "还没有签名密钥。按 F1（Windows：窗口菜单“显示配对二维码…”）创建密钥并和手机配对。";

// The first line for a command to `address` that ended for `reason`; `status` is the reply's
// code when the reason is an error status.
std::string deliveryFailureLine(std::string_view address, platform::EndReason reason, long status);

// The first line, a line break, then the technical text.
std::string explainedFailure(std::string_view firstLine, std::string_view technical);

}  // namespace tavelo
