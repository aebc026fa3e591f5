// tavelo-send: runs page messages without a window, for scripts and for trying the system.
//   tavelo-send [--ip ADDRESS] [--] ACTION [TEXT]
//   tavelo-send saveIP ADDRESS
//   tavelo-send --json MESSAGE
//   tavelo-send --json -                   (one message per line of standard input, in order)
//   tavelo-send [--ip ADDRESS] --stdin      (mirrors standard input as realtime text)
// Options come before the action; the one argument after it is the text as given, so a text
// such as "-h" or "--" is sent like any other ("ACTION -- TEXT" sends TEXT). The two stream forms
// keep going after a failed command, as the window does: each failure is reported on standard
// error. --stdin also catches the phone up after an outage, telling of the outage once. The exit
// status says whether the phone has the text: 0 when it took every command (after a catch-up too),
// 1 when a command failed or its fate is unknown, 2 for a command line that makes no sense.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/page_actions.h"
#include "core/json/ui_action_writer.h"
#include "core/text/utf8.h"
#include "devicelink/signing_key_cache.h"
#include "failure_steps.h"
#include "save_address.h"
#include "settings/saved_address.h"
#include "stdin_catch_up.h"

namespace {

// "saveIP、insert、…": every action of the page's, as the page names it.
std::string actionNames() {
  std::string names;
  for (const tavelo::PageAction& action : tavelo::pageActions()) {
    if (!names.empty()) names += "、";
    names += action.name;
  }
  return names;
}

std::string usage() {
  return "用法：tavelo-send [--ip ADDRESS] [--] ACTION [TEXT]\n"
         "      tavelo-send saveIP ADDRESS\n"
         "      tavelo-send --json MESSAGE\n"
         "      tavelo-send --json -        （标准输入每行一条页面消息）\n"
         "      tavelo-send [--ip ADDRESS] --stdin\n"
         "ACTION 是 " +
         actionNames() +
         " 之一。\n"
         "选项都写在 ACTION 前面，ACTION 前的 -- 表示选项到此为止。ACTION 后面的一个参数原样作为\n"
         "TEXT（saveIP 则是地址），以 - 开头也一样，例如 tavelo-send insert -h 发送 \"-h\"；\n"
         "ACTION -- TEXT 也发送 TEXT。TEXT 后面不能再有参数：TEXT 含空格时请加引号。\n"
         "不加 --ip 时发往上次保存的地址。saveIP 只保存发送时能用的地址；saveIP \"\" "
         "清除保存的地址。\n"
         "--stdin 把标准输入原样（包括最后的换行）作为实时文本同步到手机端；手机暂时连不上时，\n"
         "恢复后自动补发。使用 --json - 和 --stdin 时，失败的命令会报告出来，其余命令照常执行。\n"
         "退出状态：0 表示手机收到了全部命令（断线后补发成功也算）；1 表示手机缺少文字、有命令\n"
         "失败，或命令发出后没有回复、不知道手机是否收到；2 表示命令行用法有误。\n";
}

// A command line that makes no sense: its fault and where the usage is, not the usage itself,
// which would push the fault out of sight.
int usageError(const std::string& problem) {
  std::cerr << "tavelo-send: " << tavelo::singleLineSafe(problem)
            << "\n用 tavelo-send --help 查看用法。\n";
  return 2;
}

std::string unknownAction(std::string_view action) {
  return "未知的操作：" + tavelo::singleLineSafe(action);
}

int report(const tavelo::Error& err) {
  if (!err.failed()) return 0;
  // A device's reply is quoted in the message: no escape sequence of its reaches the terminal.
  // The technical lines under the first are indented, so each failure starts one line.
  std::string text = tavelo::terminalSafe(err.message());
  for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 3)) {
    text.replace(at, 1, "\n  ");
  }
  // One write per failure: a reader of standard error never sees half of its lines.
  const std::string whole = "tavelo-send: " + text + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  return 1;
}

bool isAction(const std::string& word) {
  return tavelo::findPageAction(word) != nullptr;
}

// One page message as decoded; an action the dispatcher does not know is worded here, in the
// tool's words. where names the message's line in a stream of them.
tavelo::Error runMessage(const tavelo::Result<tavelo::UiAction>& message,
                         const std::string& where) {
  if (!message.ok()) {
    return where.empty() ? message.error() : tavelo::fail(where + message.error().message());
  }
  if (!isAction(message->action)) return tavelo::fail(where + unknownAction(message->action));
  return tavelo::runUiAction(*message).error;
}

// One process for many messages keeps the mirror records, as the window does. A line that is
// no message, or names no action, is named by its number, since the stream goes on past it.
int runMessageLines() {
  std::string line;
  int status = 0;
  for (long number = 1; std::getline(std::cin, line); ++number) {
    if (line.empty()) continue;
    status |=
        report(runMessage(tavelo::decodeUiAction(line), "第 " + std::to_string(number) + " 行："));
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  tavelo::useFailureSteps(tavelo::send::toolFailureSteps());
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> ip, json;
  bool fromStdin = false;
  // Options end at the action, or after "--"; what follows is the action and its text.
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    if (args[i] == "--") {
      ++i;
      break;
    }
    if (args[i] == "--ip" || args[i] == "--json") {
      if (i + 1 >= args.size()) {
        return usageError(args[i] + (args[i] == "--ip" ? " 后面需要地址" : " 后面需要消息"));
      }
      (args[i] == "--ip" ? ip : json) = args[i + 1];
      ++i;
    } else if (args[i] == "--stdin") {
      fromStdin = true;
    } else if (args[i] == "-h" || args[i] == "--help") {
      std::cout << usage();
      return 0;
    } else if (args[i].starts_with("--")) {
      return usageError("未知的选项：" + args[i]);
    } else {
      break;
    }
  }
  std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  // "ACTION -- TEXT": the usual end of options, written after the action by someone who wants
  // a text that starts with "-"; a lone "--" after the action is the text itself.
  if (rest.size() == 3 && rest[1] == "--") rest.erase(rest.begin() + 1);

  if (json) {
    if (ip || fromStdin || !rest.empty()) {
      return usageError("--json 不能和 --ip、--stdin 或其他参数一起用");
    }
    tavelo::useFailureSteps(tavelo::send::messageFailureSteps());
    if (*json != "-") return report(runMessage(tavelo::decodeUiAction(*json), ""));
    tavelo::keepSigningKeyBetweenCommands();
    return runMessageLines();
  }
  if (fromStdin && !rest.empty()) return usageError("--stdin 不接受 ACTION 或 TEXT");
  if (!fromStdin && rest.empty()) return usageError("缺少 ACTION");
  if (!fromStdin && !isAction(rest[0])) return usageError(unknownAction(rest[0]));
  if (rest.size() > 2) return usageError("参数太多：TEXT 含空格时请加引号");
  if (!fromStdin && rest[0] == "saveIP") {
    // saveIP's argument is the address to save; without one, --ip's or the saved one.
    std::optional<std::string> address = rest.size() == 2 ? rest[1] : ip;
    if (!address) {
      auto saved = tavelo::savedIP();
      if (!saved.ok()) return report(saved.error());
      address = *saved;
    }
    return report(tavelo::send::saveCheckedAddress(*address));
  }
  if (!ip) {
    auto saved = tavelo::savedIP();
    if (!saved.ok()) return report(saved.error());
    ip = *saved;
  }
  if (fromStdin) {
    tavelo::keepSigningKeyBetweenCommands();
    return tavelo::send::mirrorStdin(STDIN_FILENO, *ip,
                                     [](const tavelo::Error& e) { (void)report(e); });
  }
  return report(
      tavelo::handleUIAction(tavelo::encodeUiAction(rest[0], *ip, rest.size() > 1 ? rest[1] : "")));
}
