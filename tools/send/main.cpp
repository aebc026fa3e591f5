// tavelo-send: runs page messages without a window, for scripts and for trying the system.
//   tavelo-send [--ip ADDRESS] ACTION [TEXT]
//   tavelo-send saveIP ADDRESS
//   tavelo-send --json MESSAGE
//   tavelo-send --json -                   (one message per line of standard input, in order)
//   tavelo-send [--ip ADDRESS] --stdin      (mirrors standard input as realtime text)
// The two stream forms keep going after a failed command, as the window does: each failure is
// reported on standard error and the exit status is 1 at the end if any command failed.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "core/json/json_writer.h"
#include "core/text/utf8.h"
#include "settings/saved_address.h"
#include "stdin_mirror.h"

namespace {

constexpr const char* kUsage =
    "usage: tavelo-send [--ip ADDRESS] ACTION [TEXT]\n"
    "       tavelo-send saveIP ADDRESS\n"
    "       tavelo-send --json MESSAGE\n"
    "       tavelo-send --json -        (one message per line of standard input)\n"
    "       tavelo-send [--ip ADDRESS] --stdin\n"
    "ACTION is one of saveIP, insert, realtime, realtimeDelete, delete, clear, return.\n"
    "Without --ip the address saved last is used. With --json - and --stdin a failed\n"
    "command is reported and the rest still run; the exit status is then 1.\n";

std::string pageMessage(const std::string& action, const std::string& ip, const std::string& text) {
  return "{\"action\":" + tavelo::jsonStringLiteral(action) +
         ",\"ip\":" + tavelo::jsonStringLiteral(ip) +
         ",\"text\":" + tavelo::jsonStringLiteral(text) + "}";
}

int report(const tavelo::Error& err) {
  if (!err.failed()) return 0;
  // A device's reply is quoted in the message: no escape sequence of its reaches the terminal.
  // The technical lines under the first are indented, so each failure starts one line.
  std::string text = tavelo::terminalSafe(err.message());
  for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 3)) {
    text.replace(at, 1, "\n  ");
  }
  std::cerr << "tavelo-send: " << text << "\n";
  return 1;
}

// Each line extends the mirrored text, so only the new part travels.
int mirrorStdin(const std::string& ip) {
  tavelo::send::AppendingMirror mirror(ip);
  std::string line;
  bool first = true;
  int status = 0;
  while (std::getline(std::cin, line)) {
    if (!first) line.insert(line.begin(), '\n');
    first = false;
    status |= report(mirror.append(line));
  }
  return status;
}

// One process for many messages keeps the mirror records, as the window does.
int runMessageLines() {
  std::string line;
  int status = 0;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    status |= report(tavelo::handleUIAction(line));
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> ip, json;
  bool fromStdin = false;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--ip" || args[i] == "--json") && i + 1 < args.size()) {
      (args[i] == "--ip" ? ip : json) = args[i + 1];
      ++i;
    } else if (args[i] == "--stdin") {
      fromStdin = true;
    } else if (args[i] == "-h" || args[i] == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (args[i].starts_with("--")) {
      std::cerr << "tavelo-send: unknown option " << args[i] << "\n" << kUsage;
      return 2;
    } else {
      rest.push_back(args[i]);
    }
  }

  if (json) {
    if (ip || fromStdin || !rest.empty()) {
      std::cerr << kUsage;
      return 2;
    }
    return *json == "-" ? runMessageLines() : report(tavelo::handleUIAction(*json));
  }
  if (fromStdin ? !rest.empty() : (rest.empty() || rest.size() > 2)) {
    std::cerr << kUsage;
    return 2;
  }
  // saveIP's argument is the address to save.
  if (!fromStdin && rest.size() == 2 && rest[0] == "saveIP") {
    return report(tavelo::handleUIAction(pageMessage(rest[0], rest[1], "")));
  }
  if (!ip) {
    auto saved = tavelo::savedIP();
    if (!saved.ok()) return report(saved.error());
    ip = *saved;
  }
  if (fromStdin) return mirrorStdin(*ip);
  return report(tavelo::handleUIAction(pageMessage(rest[0], *ip, rest.size() > 1 ? rest[1] : "")));
}
