// tavelo-key: sets up the desktop's signing key and shows its public half for the phone.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "key_commands.h"
#include "output_file.h"
#include "page/qr_svg.h"
#include "qr_terminal.h"
#include "terminal_size.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr std::string_view kUsage =
    "用法：tavelo-key generate [--force]   新建签名密钥，并打印它的公钥\n"
    "      tavelo-key import [--force]     从标准输入读取私钥（32 字节私钥的 base64）\n"
    "      tavelo-key public               打印已存签名密钥的公钥\n"
    "      tavelo-key public --qr          把公钥显示为终端里的二维码，供手机端扫描\n"
    "      tavelo-key public --svg FILE    把这个二维码写入 SVG 文件 FILE\n"
    "      tavelo-key export FILE          把签名密钥写入新文件 FILE（只有你能读取），\n"
    "                                      供另一台电脑用 tavelo-key import < FILE 导入\n"
    "      tavelo-key remove               删除已存的签名密钥\n"
    "已有签名密钥时，generate 和 import 只在加上 --force 时替换它；替换后要把新公钥交给手机端。\n"
    "导入了同一个签名密钥的电脑，手机端都会信任，不用重新配对；导入后请删除 FILE。\n";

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

// A code that wraps, or whose top scrolls out of sight, can no longer be scanned: the tool
// says what size it needs instead, and prints nothing of the code.
int refuseSmallTerminal(const tavelo::keytool::TerminalSize& size,
                        const tavelo::keytool::QrScreen& screen) {
  std::cerr << "tavelo-key: 终端只有 " << size.columns << " 列、" << size.rows
            << " 行，显示二维码和公钥需要至少 " << screen.neededColumns << " 列、"
            << screen.neededRows << " 行（最后一行留给命令提示符）。请把终端窗口调大到至少 "
            << screen.neededColumns << " 列、" << screen.neededRows
            << " 行后重试；也可以用 tavelo-key public 打印公钥文本，或用 tavelo-key public --svg "
               "FILE 把二维码写成图片。\n";
  return 1;
}

// The QR code holds exactly the first line that `public` prints.
int printPublicKeyQr(bool terminal, const std::string& svgPath) {
  namespace keytool = tavelo::keytool;
  auto line = keytool::storedPublicKeyLine();
  if (!line.ok()) return failure(line.error());
  tavelo::QrMatrix matrix;
  keytool::QrScreen screen;
  keytool::TerminalSize size;
  if (terminal) {
    auto code = keytool::encodeTerminalQr(*line);
    if (!code.ok()) return failure(code.error());
    matrix = std::move(*code);
    size = keytool::outputTerminalSize();
    screen = keytool::planQrScreen(matrix, *line, size);
    if (!screen.fits) return refuseSmallTerminal(size, screen);
  }
  // Notes go above the code, each only while the rows left keep the code's top on screen.
  std::vector<std::string> notes;
  if (!svgPath.empty()) {
    auto svg = tavelo::qrSvg(*line, "Tavelo键盘 公钥二维码", 8);
    if (!svg.ok()) return failure(svg.error());
    if (auto err = keytool::writeOutputFile(svgPath, *svg + "\n")) return failure(err);
    notes.push_back("公钥二维码已写入 " + svgPath + "。");
  }
  if (!terminal) {
    for (const auto& note : notes) std::cerr << note << "\n";
    return 0;
  }
  notes.push_back("请用手机端扫描下面的二维码，导入本机公钥：");
  int spare = screen.spareRows;
  for (const auto& note : notes) {
    const int rows = keytool::terminalRows(note, size.columns);
    if (rows > spare) continue;
    spare -= rows;
    std::cerr << note << "\n" << std::flush;
  }
  // The key text under the code, for a phone that takes it typed or pasted. It is one line:
  // the terminal wraps it, a break of ours would end up in what is copied.
  std::cout << keytool::qrTerminalText(matrix) << *line << "\n" << std::flush;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);  // the hints are Chinese and written as UTF-8
#endif
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return usageError("缺少命令");
  const std::string_view command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return 0;
  }

  bool force = false;
  bool qr = false;
  std::string svgPath;
  std::string exportPath;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (command == "export" && exportPath.empty() && !args[i].empty() &&
        !args[i].starts_with("-")) {
      exportPath = std::string(args[i]);
      continue;
    }
    if (args[i] == "--force" && (command == "generate" || command == "import")) {
      force = true;
    } else if (args[i] == "--qr" && command == "public") {
      qr = true;
    } else if (args[i] == "--svg" && command == "public") {
      if (i + 1 >= args.size() || args[i + 1].empty())
        return usageError("--svg 后面要写文件名 FILE");
      svgPath = std::string(args[++i]);
    } else {
      // Only options are named: a stray word might be a key pasted in the wrong place.
      if (args[i].starts_with("-")) return usageError("未知选项：" + std::string(args[i]));
      return usageError(command == "import" ? "多余的参数：私钥只从标准输入读取" : "多余的参数");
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
  if (command == "export") {
    if (exportPath.empty()) return usageError("export 后面要写文件名 FILE");
    if (auto err = tavelo::keytool::exportKey(exportPath)) return failure(err);
    std::cerr << "签名密钥已写入 " << exportPath
              << "，只有你能读取。把它复制到另一台电脑，在那里运行 tavelo-key import < FILE，"
                 "然后在两台电脑上都删除这个文件。手机端会信任这两台电脑。\n";
    return 0;
  }
  if (command == "public" && (qr || !svgPath.empty())) return printPublicKeyQr(qr, svgPath);
  if (command == "public") return printPublicKey(tavelo::keytool::storedPublicKey(), false);
  if (command == "remove") {
    auto removed = tavelo::keytool::removeKey();
    if (!removed.ok()) return failure(removed.error());
    std::cerr << (*removed ? "签名密钥设置已删除。\n" : "没有签名密钥，不需要删除。\n");
    return 0;
  }
  return usageError("未知命令：" + std::string(command));
}
