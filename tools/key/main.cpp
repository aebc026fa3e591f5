// tavelo-key: sets up the desktop's signing key and shows its public half for the phone.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "key_commands.h"
#include "page/qr_svg.h"
#include "qr_terminal.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr std::string_view kUsage =
    "usage: tavelo-key generate [--force]   create a new key and print its public key\n"
    "       tavelo-key import [--force]     read a key (base64 of the 32-byte scalar) from stdin\n"
    "       tavelo-key public               print the public key of the stored key\n"
    "       tavelo-key public --qr          print it as a QR code for the phone to scan\n"
    "       tavelo-key public --svg FILE    write that QR code to FILE as SVG\n"
    "       tavelo-key remove               delete the stored key\n";

int usageError(std::string_view problem) {
  std::cerr << "tavelo-key: " << problem << "\n" << kUsage;
  return 2;
}

int failure(const tavelo::Error& err) {
  std::cerr << "tavelo-key: " << err.message() << "\n";
  return 1;
}

int printPublicKey(const tavelo::Result<std::string>& out, bool hint) {
  if (!out.ok()) return failure(out.error());
  std::cout << *out << std::flush;
  if (hint) std::cerr << "请把上面的公钥交给手机端，用来验证本机发出的签名。\n";
  return 0;
}

int writeFile(const std::string& path, std::string_view data) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  const bool written =
      out != nullptr && std::fwrite(data.data(), 1, data.size(), out) == data.size();
  if (out != nullptr && std::fclose(out) != 0) return failure(tavelo::fail("cannot write " + path));
  if (!written) return failure(tavelo::fail("cannot write " + path));
  return 0;
}

// The QR code holds exactly the first line that `public` prints.
int printPublicKeyQr(bool terminal, const std::string& svgPath) {
  auto line = tavelo::keytool::storedPublicKeyLine();
  if (!line.ok()) return failure(line.error());
  if (!svgPath.empty()) {
    auto svg = tavelo::qrSvg(*line, "Tavelo键盘 公钥二维码", 8);
    if (!svg.ok()) return failure(svg.error());
    if (const int rc = writeFile(svgPath, *svg + "\n")) return rc;
  }
  if (terminal) {
    auto matrix = tavelo::encodeQr(*line);
    if (!matrix.ok()) return failure(matrix.error());
    std::cout << tavelo::keytool::qrTerminalText(*matrix) << std::flush;
    std::cerr << "请用手机端扫描上面的二维码导入公钥。\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);  // the hints are Chinese and written as UTF-8
#endif
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return usageError("missing command");
  const std::string_view command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return 0;
  }

  bool force = false;
  bool qr = false;
  std::string svgPath;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--force" && (command == "generate" || command == "import")) {
      force = true;
    } else if (args[i] == "--qr" && command == "public") {
      qr = true;
    } else if (args[i] == "--svg" && command == "public") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return usageError("--svg needs a FILE");
      svgPath = std::string(args[++i]);
    } else {
      // Only options are named: a stray word might be a key pasted in the wrong place.
      return usageError(args[i].starts_with("-") ? "unknown option: " + std::string(args[i])
                                                 : std::string("unexpected argument"));
    }
  }

  if (command == "generate") return printPublicKey(tavelo::keytool::generateKey(force), true);
  if (command == "import") {
    // The key comes only from standard input, never from the command line, so it stays out
    // of shell histories and process listings.
    if (isatty(STDIN_FILENO)) std::cerr << "请粘贴私钥（32 字节私钥的 base64），然后按 Ctrl-D：\n";
    std::string keyText(std::istreambuf_iterator<char>(std::cin), {});
    auto out = tavelo::keytool::importKey(keyText, force);
    keyText.assign(keyText.size(), '\0');
    return printPublicKey(out, true);
  }
  if (command == "public" && (qr || !svgPath.empty())) return printPublicKeyQr(qr, svgPath);
  if (command == "public") return printPublicKey(tavelo::keytool::storedPublicKey(), false);
  if (command == "remove") {
    if (auto err = tavelo::keytool::removeKey()) return failure(err);
    std::cerr << "签名密钥设置已删除。\n";
    return 0;
  }
  return usageError("unknown command: " + std::string(command));
}
