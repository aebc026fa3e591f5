// Command line of tavelo-device.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace tavelo::device {

struct DeviceOptions {
  std::string host = "127.0.0.1";  // a numeric address, without IPv6 brackets
  int port = 5050;                 // 0 lets the system choose
  std::optional<std::string> publicKeyFile;
  std::optional<std::string> logFile;
  int randomDelayMs = 0;
  std::optional<std::string> controlHost;  // the fault switch: 127.0.0.0/8 or ::1
  int controlPort = 0;
  bool help = false;
};

inline constexpr const char* kDeviceUsage =
    "用法：tavelo-device [--listen HOST:PORT] [--public-key FILE] [--log FILE]\n"
    "                    [--random-delay-ms N] [--control HOST:PORT]\n"
    "  --listen HOST:PORT     在这个地址上提供服务（默认 127.0.0.1:5050；端口 0 表示任选）；\n"
    "                         HOST 为数字 IP 地址（IPv4 或 IPv6），不接受主机名\n"
    "  --public-key FILE      用来验证签名的公钥：tavelo-key public 打印的内容，\n"
    "                         即 base64 公钥一行、PEM 公钥块，或两者\n"
    "                         （默认：本机签名密钥的公钥）\n"
    "  --log FILE             每个请求追加一行 JSON 到 FILE\n"
    "  --random-delay-ms N    执行每个命令前随机等待 0 到 N 毫秒\n"
    "  --control HOST:PORT    在这个本机回环地址（127.x.x.x 或 ::1）上提供故障开关\n"
    "                         （端口 0 表示任选）；\n"
    "                         第二行输出 \"tavelo-device control on http://HOST:PORT\"。\n"
    "                         向 /fault 发送 POST、以模式名为正文即可立即切换\n"
    "                         （例如 curl -d refuse http://HOST:PORT/fault）；\n"
    "                         GET /fault 显示当前模式。模式：\n";

// A failure is a usage error, among them a host that is not a numeric address.
Result<DeviceOptions> parseDeviceOptions(const std::vector<std::string>& args);

}  // namespace tavelo::device
