/*
 * Turns the command line into DeviceOptions, stopping at the first argument it cannot accept.
 * Addresses pass through three steps: splitting host from port, checking that the host is a
 * numeric literal, and, for the control address, requiring loopback. Numbers share one
 * range-checked parser, and errors travel back as results that name the option.
 */
#include "options.h"

#include <arpa/inet.h>

#include <charconv>

#include "devicelink/ip_literal.h"

namespace tavelo::device {
namespace {

Result<int> parseNumber(const std::string& text, int max, const std::string& what) {
  int value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The ptr check refuses trailing text such as "80x", and the sign check is needed because
  // from_chars accepts a minus.
  if (text.empty() || ec != std::errc() || ptr != end || value < 0 || value > max) {
    return fail(what + "无效：" + text + "（应为 0 到 " + std::to_string(max) + " 的整数）");
  }
  return value;
}

Error parseHostPort(const std::string& text, const std::string& option, std::string& host,
                    int& port) {
  // The last colon splits off the port, since an IPv6 host has colons of its own: "[::1]:8080"
  // gives "[::1]" and "8080", and the brackets are then removed.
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

// The address to bind, as a numeric literal only: a name would be resolved by the system and
// could bind somewhere else than it reads (a failed look-up binds every interface). IPv6 comes
// back in its canonical text form. loopback holds whether it is 127.0.0.0/8 or ::1.
Result<std::string> numericHost(const std::string& host, const std::string& option,
                                bool& loopback) {
  if (const auto v4 = parseDottedQuad(host)) {
    loopback = (*v4)[0] == 127;
    return host;
  }
  if (const auto v6 = parseIPv6(host)) {
    const IPv6Bytes one = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    loopback = *v6 == one;
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET6, v6->data(), text, sizeof text) == nullptr) return host;
    return std::string(text);
  }
  return fail(option + " 的地址无效：" + host +
              "（应为数字 IP 地址，例如 127.0.0.1 或 ::1；不接受主机名）");
}

// Writes host and port only when every check has passed, so a failure leaves the caller's values
// as they were.
Error parseAddress(const std::string& text, const std::string& option, bool loopbackOnly,
                   std::string& host, int& port) {
  std::string h;
  int p = 0;
  if (auto err = parseHostPort(text, option, h, p)) return err;
  bool loopback = false;
  auto numeric = numericHost(h, option, loopback);
  if (!numeric.ok()) return numeric.error();
  if (loopbackOnly && !loopback) {
    return fail(option + " 只能用本机回环地址（127.x.x.x 或 ::1）：" + h);
  }
  host = *numeric;
  port = p;
  return {};
}

}  // namespace

Result<DeviceOptions> parseDeviceOptions(const std::vector<std::string>& args) {
  DeviceOptions out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Splits at the first '=', so a value may contain more of them: "--log=a=b" gives the value
    // "a=b".
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    // Parsing goes on after help, so a bad argument later in the line still fails.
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
      // Takes the next argument whatever it looks like, even one that starts with "--", and moves
      // i past it.
      value = args[++i];
    }
    if (name == "--listen") {
      if (auto err = parseAddress(*value, name, false, out.host, out.port)) return err;
    } else if (name == "--control") {
      std::string host;
      if (auto err = parseAddress(*value, name, true, host, out.controlPort)) return err;
      // Set only once the address is accepted; a control host that is present is what tells main()
      // to open the endpoint.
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
