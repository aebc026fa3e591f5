// tavelo-page [--pairing] [OUTPUT]: the input page as the program shows it, rendered with the
// saved address, or with --pairing the pairing page as the stored key stands (no key, the key
// with its QR code, or its read error); to standard output or to the file OUTPUT.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "commands/pairing.h"
#include "page/page_html.h"

namespace {

constexpr const char* kUsage =
    "用法：tavelo-page [--pairing] [OUTPUT]\n"
    "把输入页面（加上 --pairing 则是配对页面，按已存签名密钥的现状）写入文件 OUTPUT，\n"
    "不写 OUTPUT 时输出到标准输出，可用任意浏览器打开。\n";

int usageError(const std::string& problem) {
  std::fprintf(stderr, "tavelo-page: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

bool writeAll(std::FILE* out, std::string_view data) {
  return std::fwrite(data.data(), 1, data.size(), out) == data.size() && std::fflush(out) == 0;
}

int cannotWrite(const char* what) {
  std::fprintf(stderr, "tavelo-page: 无法写入 %s：%s\n", what,
               errno != 0 ? std::strerror(errno) : "写入出错");
  return 1;
}

int writeToFile(const char* path, const std::string& page) {
  errno = 0;
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return cannotWrite(path);
  if (!writeAll(out, page)) {
    const int cause = errno;
    std::fclose(out);
    errno = cause;
    return cannotWrite(path);
  }
  if (std::fclose(out) != 0) return cannotWrite(path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool pairing = false;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--pairing" && !pairing) {
      pairing = true;
    } else if (output == nullptr && !arg.starts_with("-")) {
      output = argv[i];
    } else if (arg.starts_with("-")) {
      return usageError((arg == "--pairing" ? "重复的选项：" : "未知选项：") + std::string(arg));
    } else {
      return usageError("多余的参数：" + std::string(arg));
    }
  }

  const std::string page =
      pairing ? tavelo::pairingPageHTML(tavelo::currentPairingView()) : tavelo::pageHTML();
  if (output != nullptr) return writeToFile(output, page);

#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // the page's bytes, without CRLF translation
#endif
  errno = 0;
  if (!writeAll(stdout, page)) return cannotWrite("标准输出");
  return 0;
}
