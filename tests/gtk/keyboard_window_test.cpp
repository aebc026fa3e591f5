// The desktop program end to end under a real X server: keys typed with xdotool into the
// WebKitGTK page, messages through the "tavelo" handler and the dispatcher to a real
// tavelo-device on loopback; dialogs read back through the program's dialog log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "core/json/json_writer.h"
#include "core/json/ui_action_writer.h"
#include "devicelink/failure_text.h"
#include "keyboard_window.h"
#include "platform/crypto.h"
#include "shell/gtk/failure_steps.h"
#include "support/device_process.h"
#include "support/loopback.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"
#include "window/failure_notice.h"
#include "window/product.h"
#include "window_fixture.h"
#include "x_display.h"

namespace tavelo::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = kProductName;
// The page's longest timer: the address field saves 300 ms after its last keystroke (realtime
// text goes 80 ms after a pause).
constexpr auto kPageLongestTimer = 300ms;

class KeyboardWindowTest : public WindowWithDevice {
 protected:
  void SetUp() override { ourKeyFile_ = profile_.writePublicKeyFile(profile_.installNewKey()); }

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& entry : device_->logEntries()) out.push_back(entry.value("path", ""));
    return out;
  }

  // Shows what the window sent before, and that nothing else came: once past the page's longest
  // timer (from here a lower bound), Enter sends the text area's text, in deferred mode, and
  // this waits until the device has logged that insert. Commands for one address go out one at
  // a time in the order the page posted them, so whatever the window sent before is ahead of
  // it in the log, and the caller requires it to be the last entry.
  ::testing::AssertionResult enterArrives(const std::string& pageText) {
    std::this_thread::sleep_for(kPageLongestTimer);
    window_->key("Return");
    const auto arrived = [&] {
      for (const auto& e : device_->logEntries()) {
        const auto fields = e.value("fields", nlohmann::json::object());
        if (e.value("path", "") == "/insert" && fields.is_object() &&
            fields.value("text", "") == pageText) {
          return true;
        }
      }
      return false;
    };
    if (waitUntil(arrived)) return ::testing::AssertionSuccess();
    std::string log;
    for (const auto& e : device_->logEntries()) log += "\n  " + e.dump();
    return ::testing::AssertionFailure() << "no insert of \"" << pageText << "\"; the log:" << log;
  }

  // A page message as the page's JSON text would carry it.
  std::string message(const std::string& action, const std::string& text) const {
    return encodeUiAction(action, device_->address(), text);
  }

  std::string ourKeyFile_;
};

TEST_F(KeyboardWindowTest, DeferredTypingSendsNothingUntilEnterThenTheWholeTextAsInsert) {
  ASSERT_NO_FATAL_FAILURE(startDevice(ourKeyFile_));
  ASSERT_NO_FATAL_FAILURE(openWindow());
  window_->focusText();
  window_->type("Hello, 你好 Tavelo键盘");
  window_->key("shift+Return");
  window_->type("第二行");
  // Typing sent nothing: Enter's insert is the device's first and only request.
  ASSERT_TRUE(enterArrives("Hello, 你好 Tavelo键盘\n第二行"));
  const auto entries = device_->logEntries();
  ASSERT_EQ(entries.size(), 1u) << "deferred mode sent while typing";
  EXPECT_EQ(entries[0]["path"], "/insert");
  EXPECT_EQ(entries[0]["verdict"], "accepted");
  EXPECT_EQ(entries[0]["fields"]["text"], "Hello, 你好 Tavelo键盘\n第二行");
  EXPECT_EQ(device_->text(), "Hello, 你好 Tavelo键盘\n第二行");
}

TEST_F(KeyboardWindowTest, AltSwitchesBetweenDeferredAndRealtime) {
  ASSERT_NO_FATAL_FAILURE(startDevice(ourKeyFile_));
  ASSERT_NO_FATAL_FAILURE(openWindow());
  window_->focusText();
  window_->type("a");
  window_->key("alt");  // to realtime: the pause after the next key sends the whole text
  window_->type("b");
  EXPECT_TRUE(deviceTextBecomes("ab"));
  window_->key("alt");  // back to deferred: typing sends nothing again
  window_->type("c");
  // Nothing between the realtime change and Enter's insert of the page's whole text.
  ASSERT_TRUE(enterArrives("abc"));
  EXPECT_EQ(paths(), (std::vector<std::string>{"/input", "/insert"}));
}

TEST_F(KeyboardWindowTest, RealtimeEditingKeepsTheDeviceTextEqualToThePage) {
  ASSERT_NO_FATAL_FAILURE(startDevice(ourKeyFile_));
  ASSERT_NO_FATAL_FAILURE(openWindow());
  window_->focusText();
  window_->key("alt");

  window_->type("你好 world");
  EXPECT_TRUE(deviceTextBecomes("你好 world"));
  window_->key("BackSpace BackSpace BackSpace");
  EXPECT_TRUE(deviceTextBecomes("你好 wo"));
  window_->clickDelete();  // the page drops its last character and sends the rest
  EXPECT_TRUE(deviceTextBecomes("你好 w"));
  window_->type("😀");
  EXPECT_TRUE(deviceTextBecomes("你好 w😀"));
  window_->clickDelete();  // one code point, not half a surrogate pair
  EXPECT_TRUE(deviceTextBecomes("你好 w"));
  window_->clickClear();
  EXPECT_TRUE(deviceTextBecomes(""));

  // Backspace on the empty text area deletes on the phone: text the page never had.
  ASSERT_EQ(device_->logEntries().back()["verdict"], "accepted");
  const auto before = device_->logEntries().size();
  window_->key("BackSpace");
  ASSERT_TRUE(device_->waitForLogEntries(before + 1, kHangGuard));
  EXPECT_EQ(device_->logEntries().back()["path"], "/delete");
  EXPECT_EQ(device_->logEntries().back()["fields"]["count"], 1);

  window_->type("再见!");
  EXPECT_TRUE(deviceTextBecomes("再见!"));
  // Enter in deferred mode carries the page's own text: it must equal the device's.
  window_->key("alt");
  const auto sent = device_->logEntries().size();
  window_->key("Return");
  ASSERT_TRUE(device_->waitForLogEntries(sent + 1, kHangGuard));
  EXPECT_EQ(device_->logEntries().back()["fields"]["text"], "再见!");
  EXPECT_TRUE(window_->nothingReported());
}

// The phone keeps mirrored text as composing text, which Enter's insert commits in its place.
TEST_F(KeyboardWindowTest, EnterAfterARealtimePauseLeavesTheTextOnceAndTypingGoesOn) {
  ASSERT_NO_FATAL_FAILURE(startDevice(ourKeyFile_));
  ASSERT_NO_FATAL_FAILURE(openWindow());
  window_->focusText();
  window_->key("alt");
  window_->type("abc");
  ASSERT_TRUE(deviceTextBecomes("abc"));  // the pause
  const auto mirrored = device_->logEntries().size();
  window_->key("Return");
  ASSERT_TRUE(device_->waitForLogEntries(mirrored + 1, kHangGuard));
  EXPECT_EQ(device_->logEntries().back()["path"], "/insert");
  EXPECT_EQ(device_->text(), "abc");
  window_->type("d");
  EXPECT_TRUE(deviceTextBecomes("abcd"));
  // Nothing else came: past the page's timers, the next key's change follows with nothing
  // between. (Not an Enter: the text area still holds "abcd", which it would send again.)
  std::this_thread::sleep_for(kPageLongestTimer);
  window_->type("e");
  EXPECT_TRUE(deviceTextBecomes("abcde"));
  const auto sent = paths();  // "abc" may have come in more than one pause
  EXPECT_EQ(
      std::vector<std::string>(sent.begin() + static_cast<std::ptrdiff_t>(mirrored), sent.end()),
      (std::vector<std::string>{"/insert", "/input", "/input"}));
  EXPECT_TRUE(window_->nothingReported());
}

// Enter within the pause: the page sends the waiting text first, never after the insert.
TEST_F(KeyboardWindowTest, RealtimeTypingAndEnterAtOnceLeaveTheTextOnce) {
  ASSERT_NO_FATAL_FAILURE(startDevice(ourKeyFile_));
  ASSERT_NO_FATAL_FAILURE(openWindow());
  window_->focusText();
  window_->key("alt");
  window_->type("xyz", 5);
  window_->key("Return");
  ASSERT_TRUE(waitUntil([&] {
    const auto all = paths();
    return std::find(all.begin(), all.end(), "/insert") != all.end();
  }));
  // Past the page's timers, a key whose change must arrive: a realtime text sent after the
  // insert would have come before it and left "xyzxyz!".
  std::this_thread::sleep_for(kPageLongestTimer);
  window_->type("!");
  EXPECT_TRUE(deviceTextBecomes("xyz!"));
  // However the keys fell into pauses: changes, the insert, and the one change after it.
  const auto sent = paths();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "/insert"), 1) << ::testing::PrintToString(sent);
  EXPECT_EQ(sent[sent.size() - 2], "/insert");
  EXPECT_EQ(sent.back(), "/input");
  EXPECT_TRUE(window_->nothingReported());
}

// The failures a test expects, worded as the window words them.
Error asTheWindowSaysIt(const std::string& message) {
  useFailureSteps(gtkshell::windowFailureSteps());
  Error error = handleUIAction(message);
  useFailureSteps({});
  return error;
}

TEST_F(KeyboardWindowTest, ARefusedSignatureShowsInTheNoticeAndNamesAPairingItemThatExists) {
  // A device that trusts another key refuses everything the window signs.
  const auto other = crypto::P256PrivateKey::generate();
  ASSERT_TRUE(other.ok());
  ASSERT_NO_FATAL_FAILURE(startDevice(profile_.writePublicKeyFile(other->publicPoint())));
  // What the window will say, from a command of the test's own (the device's first entry).
  const Error expected = asTheWindowSaysIt(message("insert", "x"));
  ASSERT_TRUE(expected.failed());
  ASSERT_EQ(expected.parts().size(), 2u);
  EXPECT_EQ(expected.parts()[0],
            "手机没有接受这台电脑的签名。请在手机上重新扫描配对二维码：按 F1，或在输入页上点右键选"
            "“显示配对二维码…”。");
  EXPECT_TRUE(expected.parts()[1].starts_with("POST /insert failed: 401 ")) << expected.message();
  ASSERT_TRUE(device_->waitForLogEntries(1, kHangGuard));

  ASSERT_NO_FATAL_FAILURE(openWindow());
  window_->focusText();
  window_->type("x");
  window_->key("Return");
  ASSERT_TRUE(window_->waitForNotice([](const std::string& t) { return !t.empty(); }));
  EXPECT_EQ(window_->noticeText(), expected.message());
  EXPECT_EQ(window_->noticeEvents()[0]["role"], "alert");
  EXPECT_TRUE(window_->dialogs().empty()) << "a command's failure opened a dialog";

  // The notice holds no keyboard: the next key lands in the text, and the next failure is
  // counted in place.
  ASSERT_TRUE(device_->waitForLogEntries(2, kHangGuard));
  window_->type("y");
  window_->key("Return");
  ASSERT_TRUE(device_->waitForLogEntries(3, kHangGuard));
  EXPECT_EQ(device_->logEntries().back()["fields"]["text"], "xy");
  ASSERT_TRUE(window_->waitForNotice([&](const std::string& t) {
    return t == expected.message() + "\n" + moreFailuresLine(1);
  })) << window_->noticeText();

  // The step it names is there: the page's context menu has the item.
  const auto menus = window_->viewEventCount("input", "menu");
  ASSERT_TRUE(window_->openContextMenu());
  ASSERT_TRUE(window_->waitForViewEvents("input", "menu", menus + 1));
  EXPECT_NE(window_->viewEvents().back().value("detail", "").find("=显示配对二维码…"),
            std::string::npos)
      << window_->viewEvents().back().dump();
  window_->key("Escape");
  EXPECT_TRUE(window_->running());
}

TEST_F(KeyboardWindowTest, BadMessagesShowTheReaderErrorAndSendNothing) {
  ASSERT_NO_FATAL_FAILURE(startDevice(ourKeyFile_));
  const std::string ip = jsonStringLiteral(device_->address());
  struct Case {
    std::string post;    // the value posted to the handler, as script
    std::string asJson;  // what the dispatcher receives; empty: dropped without a dialog
  };
  const std::vector<Case> cases = {
      // One member only: WebKit does not keep the order of an object's members, and the
      // reader's error names a byte offset.
      {"{text: 5}", "{\"text\":5}"},
      {"'not json'", "not json"},
      {"[1, 2]", "[1,2]"},
      {"{action: 'fly', ip: " + ip + ", text: ''}", message("fly", "")},
      {"undefined", ""},
      {"(() => { const o = {}; o.self = o; return o; })()", ""},
  };
  std::string script = "const h = window.webkit.messageHandlers.tavelo;\n";
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    script += "try { h.postMessage(" + c.post + "); } catch (e) {}\n";
    if (c.asJson.empty()) continue;
    const Error error = handleUIAction(c.asJson);
    ASSERT_TRUE(error.failed()) << c.asJson;
    expected.push_back(error.message());
  }

  ASSERT_NO_FATAL_FAILURE(openWindow({{"TAVELO_TEST_INJECT_SCRIPT", script}}));
  // Messages run in the page's order: the first failure is shown whole, the others counted in
  // place.
  const std::string all = expected[0] + "\n" + moreFailuresLine(expected.size() - 1);
  ASSERT_TRUE(window_->waitForNotice([&](const std::string& t) { return t == all; }))
      << window_->noticeText();
  for (const auto& e : window_->noticeEvents()) {
    const std::string shown = e.value("detail", "");
    EXPECT_TRUE(shown.starts_with(expected[0])) << shown;
  }
  EXPECT_TRUE(window_->dialogs().empty());

  // Once the phone accepts a command again, the notice closes by itself.
  window_->focusText();
  window_->type(" and more");
  window_->key("Return");
  ASSERT_TRUE(device_->waitForLogEntries(1, kHangGuard));
  ASSERT_TRUE(window_->waitForNotice([](const std::string& t) { return t.empty(); }));
  EXPECT_EQ(paths(), std::vector<std::string>{"/insert"});
  EXPECT_EQ(device_->text(), " and more");
  EXPECT_TRUE(window_->running());
}

// The page's realtime typing, 200 changes posted back to back: the device ends with the last.
TEST_F(KeyboardWindowTest, MessagesPostedBackToBackReachTheDeviceInThePagesOrder) {
  ASSERT_NO_FATAL_FAILURE(startDevice(ourKeyFile_));
  const std::string ip = jsonStringLiteral(device_->address());
  // Texts that grow and shrink, so that a change applied out of turn leaves a wrong text.
  const std::string script =
      "const h = window.webkit.messageHandlers.tavelo;\n"
      "const texts = [];\n"
      "for (let i = 1; i <= 200; i++) texts.push(i % 7 === 0 ? '删' + i : '你好 ' + 'x'.repeat(i % "
      "13) + i);\n"
      "for (const t of texts) {\n"
      "  h.postMessage({action: 'saveIP', ip: " +
      ip +
      ", text: ''});\n"
      "  h.postMessage({action: 'realtime', ip: " +
      ip +
      ", text: t});\n"
      "}\n";
  const std::string last = "你好 " + std::string(200 % 13, 'x') + "200";
  ASSERT_NO_FATAL_FAILURE(openWindow({{"TAVELO_TEST_INJECT_SCRIPT", script}}));
  EXPECT_TRUE(deviceTextBecomes(last));
  const auto entries = device_->logEntries();
  EXPECT_LE(entries.size(), 200u);
  for (const auto& e : entries) EXPECT_EQ(e["verdict"], "accepted") << e.dump();
  EXPECT_TRUE(window_->nothingReported());
}

// A port on which nothing listens: the phone has gone away and refuses every connection.
int refusingPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in addr = loopbackAddress();
  ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int port = boundPort(fd);
  ::close(fd);
  return port;
}

// curl names the time a refused connection took; it differs between two refusals.
std::string withoutTimes(std::string text) {
  return std::regex_replace(text, std::regex("after [0-9]+ ms"), "after # ms");
}

TEST_F(KeyboardWindowTest, WhileThePhoneRefusesItsOutageIsReportedOnceAndOtherPhonesGoOn) {
  ASSERT_NO_FATAL_FAILURE(startDevice(ourKeyFile_));
  const std::string away = "127.0.0.1:" + std::to_string(refusingPort());
  // Realtime typing with 20 pauses as the page posts it, then, once they have all been
  // posted, an insert to a device that answers, and last a message no command can be read
  // from: its failure comes after every refused change.
  const std::string script =
      "const h = window.webkit.messageHandlers.tavelo;\n"
      "let n = 0;\n"
      "function pause() {\n"
      "  n++;\n"
      "  h.postMessage({action: 'saveIP', ip: " +
      jsonStringLiteral(away) +
      ", text: ''});\n"
      "  h.postMessage({action: 'realtime', ip: " +
      jsonStringLiteral(away) +
      ", text: '你好'.repeat(n)});\n"
      "  if (n < 20) { setTimeout(pause, 100); return; }\n"
      "  h.postMessage({action: 'insert', ip: " +
      jsonStringLiteral(device_->address()) +
      ", text: 'after'});\n"
      "  h.postMessage('not json');\n"
      "}\n"
      "pause();\n";
  const Error refused = handleUIAction(
      "{\"action\":\"realtime\",\"ip\":" + jsonStringLiteral(away) + ",\"text\":\"x\"}");
  ASSERT_TRUE(refused.failed());
  const Error unreadable = handleUIAction("not json");
  ASSERT_TRUE(unreadable.failed());

  ASSERT_NO_FATAL_FAILURE(openWindow({{"TAVELO_TEST_INJECT_SCRIPT", script}}));
  ASSERT_TRUE(device_->waitForLogEntries(1, kHangGuard));
  EXPECT_EQ(device_->text(), "after");
  // The insert the other phone accepted closed the outage's notice; the unreadable message
  // opened it again, alone.
  ASSERT_TRUE(window_->waitForNotice([&](const std::string& t) {
    return t == unreadable.message();
  })) << window_->noticeText();
  // (The notice may close and open again between two looks of the window's: no "closed" then.)
  const auto events = window_->noticeEvents();
  ASSERT_GE(events.size(), 2u);
  const std::string first = events[0].value("detail", "");
  EXPECT_TRUE(first.starts_with("连接不到手机（")) << first;
  EXPECT_EQ(withoutTimes(first), withoutTimes(refused.message()));
  // A refused change reported again would have been counted.
  for (const auto& e : events) {
    EXPECT_EQ(e.value("detail", "").find("另有"), std::string::npos) << e.dump();
  }
  EXPECT_TRUE(window_->dialogs().empty());
  EXPECT_TRUE(window_->running());
}

// Without an address every realtime pause fails: the notice counts them while the keys go on
// into the text; F6 and Esc or its button close it, and the keyboard stays in the page.
TEST_F(KeyboardWindowTest, WithoutAnAddressTheKeysGoOnAndTheNoticeClosesWithoutTakingThem) {
  const auto q = profile_.installNewKey();
  device_ = std::make_unique<DeviceProcess>(profile_.writePublicKeyFile(q));
  ASSERT_TRUE(device_->started());  // no address saved: the page opens in its address field
  ASSERT_NO_FATAL_FAILURE(openWindow());
  window_->focusWindow();
  window_->key("alt Tab Tab");  // realtime, past the mode radios into the text area
  window_->type("abc");
  ASSERT_TRUE(window_->waitForNotice([](const std::string& t) { return !t.empty(); }));
  // The address's own words, then the window's step.
  const std::string noAddress = "IP地址不能为空。请在上面的地址栏填写手机的 IP 地址。";
  EXPECT_EQ(window_->noticeText(), noAddress);
  // Typed while it shows: each pause fails again and is counted in place.
  window_->type("def");
  ASSERT_TRUE(window_->waitForNotice([&](const std::string& t) {
    return t.starts_with(noAddress + "\n另有 ");
  })) << window_->noticeText();

  // F6 takes the keyboard into the notice, Esc closes it and gives the keyboard back.
  const auto closed = window_->viewEventCount("notice", "closed");
  window_->key("F6 Escape");
  ASSERT_TRUE(window_->waitForViewEvents("notice", "closed", closed + 1));
  window_->type("g");  // lands in the text, and fails again
  ASSERT_TRUE(window_->waitForNotice([&](const std::string& t) { return t == noAddress; }));
  // A click on its button closes it without taking the keyboard: a Space typed next is text,
  // not a press of the button.
  ASSERT_TRUE(window_->clickNoticeClose());
  window_->type(" h");
  // With an address the text reaches the phone, all of it.
  window_->key("shift+Tab shift+Tab");
  window_->type(device_->address());
  window_->key("Tab Tab ctrl+End");  // WebKit puts the caret first when Tab enters the text
  window_->type("i");
  EXPECT_TRUE(deviceTextBecomes("abcdefg hi"));
  EXPECT_TRUE(window_->dialogs().empty());
}

TEST_F(KeyboardWindowTest, ThePageCannotNavigateAwayOrOpenWindows) {
  ASSERT_NO_FATAL_FAILURE(startDevice(ourKeyFile_));
  const std::string url = jsonStringLiteral(device_->url("/elsewhere"));
  const std::string ip = jsonStringLiteral(device_->address());
  // If the page were replaced, its timer would die with it and the device would see a GET.
  const std::string script = "window.open(" + url + ");\nlocation.href = " + url +
                             ";\nsetTimeout(() => location.reload(), 100);\n"
                             "setTimeout(() => window.webkit.messageHandlers.tavelo.postMessage("
                             "{action: 'insert', ip: " +
                             ip + ", text: 'same page'}), 500);\n";
  ASSERT_NO_FATAL_FAILURE(openWindow({{"TAVELO_TEST_INJECT_SCRIPT", script}}));
  ASSERT_TRUE(device_->waitForLogEntries(1, kHangGuard));
  // The same page still takes keys, and its next insert follows the first with nothing between.
  window_->focusText();
  window_->type("!");
  ASSERT_TRUE(enterArrives("!"));
  EXPECT_EQ(paths(), (std::vector<std::string>{"/insert", "/insert"}));
  EXPECT_EQ(device_->text(), "same page!");
  EXPECT_TRUE(window_->nothingReported());
  const auto visible =
      runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(window_->pid())});
  EXPECT_EQ(std::count(visible.out.begin(), visible.out.end(), '\n'), 1) << visible.out;
}

std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string pid, comm, state;
    pid_t ppid = 0;
    // comm is in parentheses and has no spaces for the processes we look for.
    if (stat >> pid >> comm >> state >> ppid && ppid == parent &&
        comm.find("WebKitWebProces") != std::string::npos) {
      children.push_back(std::stoi(pid));
    }
  }
  return children;
}

TEST_F(KeyboardWindowTest, ACrashedPageProcessIsReportedAndTheProgramStays) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  const auto webProcesses = childrenOf(window_->pid());
  ASSERT_EQ(webProcesses.size(), 1u);
  ::kill(webProcesses[0], SIGKILL);
  ASSERT_TRUE(window_->waitForDialogs(1));
  EXPECT_EQ(window_->dialogs()[0]["title"], kTitle);
  EXPECT_EQ(window_->dialogs()[0]["text"],
            "WebKit 页面进程异常退出 (崩溃)，请重新打开 Tavelo键盘。");
  EXPECT_TRUE(window_->running());
}

TEST_F(KeyboardWindowTest, TheWindowHasItsTitleSizeClassAndIcon) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  const std::string& id = window_->windowId();
  EXPECT_EQ(runCommand({"xdotool", "getwindowname", id}).out, std::string(kTitle) + "\n");
  const auto geometry = runCommand({"xdotool", "getwindowgeometry", id}).out;
  EXPECT_NE(geometry.find("Geometry: 1500x980"), std::string::npos) << geometry;
  // The class the desktop entry's StartupWMClass names.
  const auto wmClass = runCommand({"xprop", "-id", id, "WM_CLASS"}).out;
  EXPECT_NE(wmClass.find("\"tavelo-keyboard\""), std::string::npos) << wmClass;
  // _NET_WM_ICON holds width, height, pixels for each size; the smallest comes first.
  const auto icon =
      runCommand({"xprop", "-id", id, "-f", "_NET_WM_ICON", "32c", "=$0x$1", "_NET_WM_ICON"});
  EXPECT_EQ(icon.out, "_NET_WM_ICON(CARDINAL)=16x16");

  // Several instances run side by side, each with a window of its own.
  KeyboardWindow second;
  EXPECT_TRUE(second.started());
  EXPECT_NE(second.windowId(), id);
}

TEST(KeyboardWindowStartTest, WithoutADisplayItExitsWithAClearMessage) {
  const std::string display = std::getenv("DISPLAY");
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  const auto result = runTool({"tavelo-keyboard"});
  ::setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("tavelo-keyboard: cannot open a display"), std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace tavelo::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new tavelo::testing::XDisplayEnvironment);
  return RUN_ALL_TESTS();
}
