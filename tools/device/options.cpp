#include "options.h"

#include <charconv>

namespace tavelo::device {
namespace {

Result<int> parseNumber(const std::string& text, int max, const std::string& what) {
  int value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < 0 || value > max) {
    return fail(what + "无效：" + text + "（应为 0 到 " + std::to_string(max) + " 的整数）");
  }
  return value;
}

Error parseHostPort(const std::string& text, const std::string& option, std::string& host,
                    int& port) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0)
    return fail(option + " 需要 HOST:PORT 形式的地址：" + text);
  std::string h = text.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
    h = h.substr(1, h.size() - 2);
  }
  if (h.empty()) return fail(option + " 需要 HOST:PORT 形式的地址：" + text);
  auto p = parseNumber(text.substr(colon + 1), 65535, option + " 的端口");
  if (!p.ok()) return p.error();
  host = h;
  port = *p;
  return {};
}

}  // namespace

Result<DeviceOptions> parseDeviceOptions(const std::vector<std::string>& args) {
  DeviceOptions out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "--help" || name == "-h") {
      out.help = true;
      continue;
    }
    if (name != "--listen" && name != "--public-key" && name != "--log" &&
        name != "--random-delay-ms" && name != "--control") {
      return fail("未知选项：" + args[i]);
    }
    if (!value) {
      if (i + 1 >= args.size()) return fail(name + " 后面需要一个值");
      value = args[++i];
    }
    if (name == "--listen") {
      if (auto err = parseHostPort(*value, name, out.host, out.port)) return err;
    } else if (name == "--control") {
      std::string host;
      if (auto err = parseHostPort(*value, name, host, out.controlPort)) return err;
      out.controlHost = host;
    } else if (name == "--public-key") {
      out.publicKeyFile = *value;
    } else if (name == "--log") {
      out.logFile = *value;
    } else {
      auto ms = parseNumber(*value, 600000, "--random-delay-ms 的毫秒数");
      if (!ms.ok()) return ms.error();
      out.randomDelayMs = *ms;
    }
  }
  return out;
}

}  // namespace tavelo::device
