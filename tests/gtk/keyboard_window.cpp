/*
 * Runs the program as a child process, sends it input through xdotool and learns what it did from
 * logs it writes into a temporary directory. The constructor sets the environment, starts the
 * child and waits for its page and then its window, whose id the input methods need. Queries keep
 * no cache: they read the log again each time, which lets the waits poll them. stop() ends the
 * child but leaves the directory, so logs can still be read until the destructor removes it.
 */
#include "keyboard_window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "support/run_tool.h"
#include "support/temp_profile.h"
#include "x_display.h"

namespace tavelo::testing {
namespace {

// Where the page puts things in a 1500x980 window (wider than 900px, so the default sizes):
// the actions row sits 30px above the bottom, its buttons 58px high, at least 132px wide and
// 18px apart, centred: 删除 at x 600, 发送 at 750, 清空 at 900.
constexpr int kButtonsY = 980 - 30 - 58 / 2;
// Neighbouring centres lie one button width and one gap apart, 132 + 18 = 150 px, as long as the
// buttons keep their minimum width.
constexpr int kDeleteX = 750 - 132 - 18;
constexpr int kClearX = 750 + 132 + 18;

// The complete lines of a log the program appends JSON lines to.
std::vector<nlohmann::json> jsonLines(const std::string& log) {
  std::vector<nlohmann::json> entries;
  std::size_t start = 0;
  // Text after the last newline is left out, so an entry still being written is not parsed:
  // "{}\n{" gives one entry. A later call picks up the rest.
  for (auto eol = log.find('\n'); eol != std::string::npos; eol = log.find('\n', start)) {
    entries.push_back(nlohmann::json::parse(log.substr(start, eol - start), nullptr, false));
    start = eol + 1;
  }
  return entries;
}

}  // namespace

// An early return leaves windowId_ empty, which is how started() reports false. The log paths are
// appended after the caller's variables, so they win if a name occurs twice.
KeyboardWindow::KeyboardWindow(std::vector<std::pair<std::string, std::string>> extraEnv) {
  dir_ = makeTempDir("tavelo-keyboard");
  if (dir_.empty()) return;
  extraEnv.emplace_back("TAVELO_TEST_DIALOG_LOG", dir_ + "/dialogs.jsonl");
  extraEnv.emplace_back("TAVELO_TEST_READY_FILE", dir_ + "/ready");
  extraEnv.emplace_back("TAVELO_TEST_VIEW_LOG", dir_ + "/views.jsonl");
  extraEnv.emplace_back("TAVELO_TEST_TITLE_LOG", dir_ + "/titles.jsonl");
  // The test's own values come back after the start (its profile may be among the names).
  std::vector<std::pair<std::string, std::optional<std::string>>> previous;
  for (const auto& [name, value] : extraEnv) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv can invalidate getenv's pointer. nullopt keeps "was
    // not set" apart from "was set to an empty string".
    previous.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  pid_ = spawnTool({"tavelo-keyboard"}, dir_ + "/stdout", dir_ + "/stderr");
  // Undone backwards for names that occur twice: the second record holds the value the first one
  // set, so the original must be put back last.
  for (auto it = previous.rbegin(); it != previous.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
  if (pid_ <= 0) return;

  // A start that ends without loading its page (another one holds the window) ends the wait.
  const bool ready =
      waitUntil([&] { return std::filesystem::exists(dir_ + "/ready") || !running(); });
  if (!ready) {
    ADD_FAILURE() << "the page never finished loading: " << errorOutput();
    return;
  }
  // xdotool prints one id per line and the first is kept. Without a match the output is empty, so
  // the id stays empty and the search is repeated.
  waitUntil([&] {
    const auto found =
        runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_)});
    windowId_ = found.out.substr(0, found.out.find('\n'));
    return !windowId_.empty();
  });
  if (windowId_.empty()) ADD_FAILURE() << "no visible window of tavelo-keyboard";
}

KeyboardWindow::~KeyboardWindow() {
  // The child must have ended before its directory is removed, or it could still be writing there.
  stop();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

bool KeyboardWindow::running() const {
  // With WNOHANG, waitpid gives 0 only while the child has not ended; its pid or -1 both count as
  // not running.
  return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
}

void KeyboardWindow::click(int x, int y) {
  runCommand({"xdotool", "mousemove", "--window", windowId_, std::to_string(x), std::to_string(y),
              "click", "1"});
}

void KeyboardWindow::focusWindow() {
  // --sync waits for the focus change, so that keys sent next do not go to the window focused
  // before.
  runCommand({"xdotool", "windowfocus", "--sync", windowId_});
}

void KeyboardWindow::focusText() {
  focusWindow();
}

// Runs of ASCII go out in one xdotool call, and each other character as a key press of its own.
// "a你b" becomes type "a", key for 你, type "b". delayMs applies only within the ASCII runs.
void KeyboardWindow::type(const std::string& text, int delayMs) {
  // ASCII as text; every other character by the keysym of the key bindKeysFor gave it.
  const std::vector<std::string> keysyms = bindKeysFor(text);
  std::size_t next = 0;
  std::string ascii;
  const auto flush = [&] {
    // 20 ms between keys: a burst, well inside the page's 80 ms pause.
    if (!ascii.empty()) {
      // The "--" keeps text that begins with a dash from being read as an option.
      runCommand({"xdotool", "type", "--delay", std::to_string(delayMs), "--", ascii});
    }
    ascii.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      ascii += text[i];
    } else if ((byte & 0xC0) != 0x80 && next < keysyms.size()) {  // a lead byte
      flush();
      key(keysyms[next++]);
    }
  }
  flush();
}

void KeyboardWindow::key(const std::string& keys) {
  std::vector<std::string> args = {"xdotool", "key", "--delay", "20", "--"};
  std::size_t start = 0;
  for (auto space = keys.find(' '); start < keys.size(); space = keys.find(' ', start)) {
    // The last name has no space after it, so the end of the string stands in for one. For "F6
    // Escape" the cuts are at 2 and 9, and start = 10 ends the loop.
    if (space == std::string::npos) space = keys.size();
    if (space > start) args.push_back(keys.substr(start, space - start));
    start = space + 1;
  }
  runCommand(args);
}

std::vector<std::string> KeyboardWindow::visibleWindows() const {
  const auto found =
      runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_)});
  std::vector<std::string> ids;
  std::size_t start = 0;
  for (auto eol = found.out.find('\n'); eol != std::string::npos;
       eol = found.out.find('\n', start)) {
    ids.push_back(found.out.substr(start, eol - start));
    start = eol + 1;
  }
  return ids;
}

bool KeyboardWindow::openContextMenu(int x, int y) {
  // Counted before the click: a menu that opened quickly would otherwise be in the count already,
  // and the wait would run until its timeout.
  const std::size_t before = visibleWindows().size();
  runCommand({"xdotool", "mousemove", "--window", windowId_, std::to_string(x), std::to_string(y),
              "click", "3"});
  return waitUntil([&] { return visibleWindows().size() > before; });
}

void KeyboardWindow::clickDelete() {
  click(kDeleteX, kButtonsY);
}

void KeyboardWindow::clickClear() {
  click(kClearX, kButtonsY);
}

std::vector<nlohmann::json> KeyboardWindow::viewEvents() const {
  return jsonLines(readWholeFile(dir_ + "/views.jsonl"));
}

std::size_t KeyboardWindow::viewEventCount(const std::string& view,
                                           const std::string& event) const {
  const auto events = viewEvents();
  return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const auto& e) {
    return e.value("view", "") == view && e.value("event", "") == event;
  }));
}

bool KeyboardWindow::waitForViewEvents(const std::string& view, const std::string& event,
                                       std::size_t n) const {
  return waitUntil([&] { return viewEventCount(view, event) >= n; });
}

std::vector<std::string> KeyboardWindow::titles() const {
  std::vector<std::string> out;
  for (const auto& entry : jsonLines(readWholeFile(dir_ + "/titles.jsonl"))) {
    out.push_back(entry.value("title", ""));
  }
  return out;
}

std::string KeyboardWindow::title() const {
  std::string name = runCommand({"xdotool", "getwindowname", windowId_}).out;
  if (name.ends_with('\n')) name.pop_back();
  return name;
}

bool KeyboardWindow::screenshot(const std::string& path) const {
  return runCommand({"import", "-window", windowId_, path}).exitCode == 0;
}

std::vector<nlohmann::json> KeyboardWindow::noticeEvents() const {
  std::vector<nlohmann::json> out;
  for (auto& e : viewEvents()) {
    const std::string event = e.value("event", "");
    // The "notice" view also logs "button" entries with the button's position; these do not change
    // what the strip shows and are left out.
    if (e.value("view", "") == "notice" && (event == "shown" || event == "closed")) {
      out.push_back(std::move(e));
    }
  }
  return out;
}

std::string KeyboardWindow::noticeText() const {
  const auto events = noticeEvents();
  // Only the last event counts: shown A, shown B gives B, and a closing after that gives an empty
  // text.
  if (events.empty() || events.back().value("event", "") != "shown") return {};
  return events.back().value("detail", "");
}

bool KeyboardWindow::waitForNotice(const std::function<bool(const std::string&)>& pred) const {
  // The first check comes at once, so a pred that accepts empty text also holds before any notice
  // has appeared.
  return waitUntil([&] { return pred(noticeText()); });
}

bool KeyboardWindow::clickNoticeClose() {
  // The button's latest place on the screen, as the program laid it out.
  std::string at;
  const bool laidOut = waitUntil([&] {
    for (const auto& e : viewEvents()) {
      if (e.value("view", "") == "notice" && e.value("event", "") == "button") {
        // No break here: later entries overwrite earlier ones, so the position from the latest
        // layout is used.
        at = e.value("detail", "");
      }
    }
    return !at.empty();
  });
  if (!laidOut || noticeText().empty()) return false;
  const auto comma = at.find(',');
  const std::size_t closedBefore = viewEventCount("notice", "closed");
  // The position is "x,y" on the screen, so mousemove gets no --window, unlike in click().
  runCommand({"xdotool", "mousemove", at.substr(0, comma), at.substr(comma + 1), "click", "1"});
  return waitUntil([&] { return viewEventCount("notice", "closed") > closedBefore; });
}

bool KeyboardWindow::nothingReported() const {
  return dialogs().empty() && noticeEvents().empty();
}

std::vector<nlohmann::json> KeyboardWindow::dialogs() const {
  std::vector<nlohmann::json> shown;
  for (auto& entry : dialogEvents()) {
    if (entry.value("event", "") == "shown") shown.push_back(std::move(entry));
  }
  return shown;
}

std::size_t KeyboardWindow::mostDialogsOpen() const {
  std::size_t open = 0, most = 0;
  for (const auto& entry : dialogEvents()) {
    // Shown, shown, closed, shown makes open 1, 2, 1, 2, so the result is 2. The check below keeps
    // the unsigned count from wrapping under zero.
    if (entry.value("event", "") == "shown") most = std::max(most, ++open);
    if (entry.value("event", "") == "closed" && open > 0) --open;
  }
  return most;
}

bool KeyboardWindow::closeDialog() {
  const auto closedSoFar = [&] {
    const auto events = dialogEvents();
    return std::count_if(events.begin(), events.end(),
                         [](const auto& e) { return e.value("event", "") == "closed"; });
  };
  const auto before = closedSoFar();
  std::string dialog;
  const bool onScreen = waitUntil([&] {
    const auto found =
        runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_)});
    std::size_t start = 0;
    for (auto eol = found.out.find('\n'); eol != std::string::npos;
         eol = found.out.find('\n', start)) {
      const std::string id = found.out.substr(start, eol - start);
      start = eol + 1;
      // Any visible window of the program other than the main one is taken for the dialog, the
      // last listed if there are several.
      if (id != windowId_) dialog = id;
    }
    return !dialog.empty();
  });
  if (!onScreen) return false;
  // Without the focus, Escape would go to whichever window holds the keyboard.
  runCommand({"xdotool", "windowfocus", "--sync", dialog});
  runCommand({"xdotool", "key", "Escape"});
  return waitUntil([&] { return closedSoFar() > before; });
}

std::vector<nlohmann::json> KeyboardWindow::dialogEvents() const {
  return jsonLines(readWholeFile(dir_ + "/dialogs.jsonl"));
}

bool KeyboardWindow::waitForDialogs(std::size_t n, std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return dialogs().size() >= n; }, timeout);
}

std::string KeyboardWindow::errorOutput() const {
  return readWholeFile(dir_ + "/stderr");
}

int KeyboardWindow::stop() {
  // A second call, such as the destructor's after a test has stopped the program itself, ends here
  // with -1.
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  windowId_.clear();
  // A child ended by a signal has no exit code, so it gives -1 too.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tavelo::testing
