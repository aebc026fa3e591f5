// Keys typed the moment the window comes on screen: the window shows once its page has loaded
// and has the keyboard, so none of them is lost. WebKit drops keys that come before its page
// exists; a window shown before that lost the first key of "abcdefghij" typed at once.
// Under openbox, which gives a new window the keyboard as it maps it, with two busy processes
// beside the start, as on a loaded machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "session_bus.h"
#include "support/run_tool.h"
#include "window_fixture.h"
#include "x_display.h"

// After GoogleTest: Xlib defines None, a name GoogleTest uses.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None

namespace tavelo::testing {
namespace {

// Processes that keep a core busy each until the object goes.
class BusyProcesses {
 public:
  explicit BusyProcesses(int count) {
    for (int i = 0; i < count; ++i) {
      pids_.push_back(
          spawnTool({"/bin/sh", "-c", "while :; do :; done"}, "/dev/null", "/dev/null"));
    }
  }
  ~BusyProcesses() { stop(); }
  BusyProcesses(const BusyProcesses&) = delete;
  BusyProcesses& operator=(const BusyProcesses&) = delete;
  void stop() {
    for (pid_t pid : pids_) {
      if (pid <= 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    pids_.clear();
  }

 private:
  std::vector<pid_t> pids_;
};

// A start of the program that the test watches from its first moment (KeyboardWindow waits
// for the page and the window before it returns).
class StartingProgram {
 public:
  StartingProgram() {
    dir_ = makeTempDir("tavelo-first-keys");
    ::setenv("TAVELO_TEST_READY_FILE", readyFile().c_str(), 1);
    pid_ = spawnTool({"tavelo-keyboard"}, dir_ + "/stdout", dir_ + "/stderr");
    ::unsetenv("TAVELO_TEST_READY_FILE");
  }
  ~StartingProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  StartingProgram(const StartingProgram&) = delete;
  StartingProgram& operator=(const StartingProgram&) = delete;

  pid_t pid() const { return pid_; }
  bool pageLoaded() const { return std::filesystem::exists(readyFile()); }
  std::string errorOutput() const { return readWholeFile(dir_ + "/stderr"); }

 private:
  std::string readyFile() const { return dir_ + "/ready"; }
  std::string dir_;
  pid_t pid_ = -1;
};

// The WebKit page processes pid started: its children of that name.
std::vector<pid_t> pageProcessesOf(pid_t pid) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "PID (COMM) STATE PPID ...": the name may hold spaces, so from the last parenthesis.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (line.substr(open + 1, close - open - 1) != "WebKitWebProces") continue;  // 15 chars
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long parent = 0;
    if (rest >> state >> parent && parent == pid) found.push_back(std::stoi(line));
  }
  return found;
}

// Stops processes until the object goes (or resume()).
class HeldProcesses {
 public:
  explicit HeldProcesses(std::vector<pid_t> pids) : pids_(std::move(pids)) {
    for (pid_t pid : pids_) ::kill(pid, SIGSTOP);
  }
  ~HeldProcesses() { resume(); }
  HeldProcesses(const HeldProcesses&) = delete;
  HeldProcesses& operator=(const HeldProcesses&) = delete;
  void resume() {
    for (pid_t pid : pids_) ::kill(pid, SIGCONT);
    pids_.clear();
  }

 private:
  std::vector<pid_t> pids_;
};

constexpr Window kNoWindow = 0;

class XConnection {
 public:
  XConnection() : display_(XOpenDisplay(nullptr)) {}
  ~XConnection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  bool open() const { return display_ != nullptr; }

  // Whether a mapped top-level window of pid holds the keyboard focus (the focus may sit on a
  // window inside it).
  bool keyboardIn(pid_t pid) {
    // A window met on the way may go before it is asked about (BadWindow): that only means
    // not yet. Xlib's own handler would end the test.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const bool in = focusedWindowOf(pid);
    XSync(display_, False);
    XSetErrorHandler(previous);
    return in;
  }

 private:
  bool focusedWindowOf(pid_t pid) {
    Window focus = kNoWindow;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    const Window root = DefaultRootWindow(display_);
    for (Window w = focus; w != kNoWindow && w != PointerRoot && w != root; w = parentOf(w)) {
      if (pidOf(w) == pid) {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display_, w, &attributes) != 0 &&
               attributes.map_state == IsViewable;
      }
    }
    return false;
  }

  Window parentOf(Window w) {
    Window root = kNoWindow, parent = kNoWindow;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, w, &root, &parent, &children, &count) == 0) return kNoWindow;
    if (children != nullptr) XFree(children);
    return parent;
  }

  std::optional<pid_t> pidOf(Window w) {
    const Atom property = XInternAtom(display_, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<pid_t> pid;
    if (XGetWindowProperty(display_, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && items == 1) {
      pid = static_cast<pid_t>(*reinterpret_cast<long*>(data));
    }
    if (data != nullptr) XFree(data);
    return pid;
  }

  Display* display_;
};

class FirstKeysTest : public WindowWithDevice {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager_.started());
    ASSERT_TRUE(x_.open());
    ASSERT_NO_FATAL_FAILURE(startDevice(profile_.writePublicKeyFile(profile_.installNewKey())));
  }
  // Stops the program's page processes (resumed by held) before its page has loaded.
  static void holdPage(const StartingProgram& program, std::optional<HeldProcesses>& held) {
    std::vector<pid_t> page;
    ASSERT_TRUE(waitUntil([&] {
      page = pageProcessesOf(program.pid());
      return !page.empty();
    })) << program.errorOutput();
    held.emplace(std::move(page));
    ASSERT_FALSE(program.pageLoaded()) << "the page loaded before its process could be held";
  }

  static void typeThenEnter(const std::string& text) {
    runCommand({"xdotool", "type", "--delay", "20", "--", text});
    runCommand({"xdotool", "key", "Return"});
  }

  WindowManagerOnScreen manager_{"openbox", false};
  XConnection x_;
};

TEST_F(FirstKeysTest, TenKeysTypedTheMomentTheWindowHasTheKeyboardAllReachThePhone) {
  // A start whose page took longer than the window's 10 s limit shows the window before the
  // page exists, as it should on a machine that slow: such a start says nothing about the keys
  // and is made again, a bounded number of times.
  int counted = 0;
  for (int start = 1; counted < 3 && start <= 8; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    const std::size_t sent = device_->logEntries().size();
    BusyProcesses busy(2);
    StartingProgram program;
    ASSERT_GT(program.pid(), 0);
    // Polled in this process, so the keys follow within a few milliseconds.
    ASSERT_TRUE(waitUntil([&] { return x_.keyboardIn(program.pid()); }))
        << "the window never had the keyboard: " << program.errorOutput();
    if (!program.pageLoaded()) {
      std::fprintf(stderr, "start %d: the page took longer than the window's limit\n", start);
      continue;
    }
    typeThenEnter("abcdefghij");
    busy.stop();

    ASSERT_TRUE(device_->waitForLogEntries(sent + 1, kHangGuard)) << program.errorOutput();
    const auto entries = device_->logEntries();
    ASSERT_EQ(entries.size(), sent + 1);
    EXPECT_EQ(entries.back().value("path", ""), "/insert");
    EXPECT_EQ(entries.back()["fields"].value("text", ""), "abcdefghij");
    ++counted;
  }
  EXPECT_EQ(counted, 3) << "too few starts loaded their page within the window's limit";
}

// A second start while the first window still waits for its page (held: its page process is
// stopped) hands its activation over and ends; the window comes on screen with its page, not
// before, and takes the keys typed at once.
TEST_F(FirstKeysTest, ASecondStartBeforeThePageHasLoadedDoesNotShowTheWindowEarly) {
  SessionBusOfItsOwn bus;
  ASSERT_TRUE(bus.started());
  StartingProgram first;
  ASSERT_GT(first.pid(), 0);
  std::optional<HeldProcesses> held;
  ASSERT_NO_FATAL_FAILURE(holdPage(first, held));

  const std::string dir = profile_.root();
  const pid_t second = spawnTool({"tavelo-keyboard"}, dir + "/second.out", dir + "/second.err");
  ASSERT_GT(second, 0);
  EXPECT_EQ(waitForExit(second, kHangGuard), 0) << readWholeFile(dir + "/second.err");
  held->resume();

  ASSERT_TRUE(waitUntil([&] { return x_.keyboardIn(first.pid()); })) << first.errorOutput();
  const bool loadedWhenShown = first.pageLoaded();
  typeThenEnter("abcdefghij");
  ASSERT_TRUE(device_->waitForLogEntries(1, kHangGuard)) << first.errorOutput();
  EXPECT_EQ(device_->logEntries().back()["fields"].value("text", ""), "abcdefghij");
  EXPECT_TRUE(loadedWhenShown) << "the window had the keyboard before its page had loaded";
  const auto windows =
      runCommand({"xdotool", "search", "--onlyvisible", "--name", "^Tavelo键盘"}).out;
  EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 1) << windows;
}

// A page that does not load in time does not keep the window away: it comes on screen without
// it, and the page takes the keys once it is there.
TEST_F(FirstKeysTest, AWindowWhosePageIsLateStillComesOnScreen) {
  StartingProgram program;
  ASSERT_GT(program.pid(), 0);
  std::optional<HeldProcesses> held;
  ASSERT_NO_FATAL_FAILURE(holdPage(program, held));

  ASSERT_TRUE(waitUntil([&] { return x_.keyboardIn(program.pid()); })) << program.errorOutput();
  EXPECT_FALSE(program.pageLoaded());
  held->resume();
  ASSERT_TRUE(waitUntil([&] { return program.pageLoaded(); })) << program.errorOutput();
  typeThenEnter("abc");
  ASSERT_TRUE(device_->waitForLogEntries(1, kHangGuard)) << program.errorOutput();
  EXPECT_EQ(device_->logEntries().back()["fields"].value("text", ""), "abc");
}

}  // namespace
}  // namespace tavelo::testing
