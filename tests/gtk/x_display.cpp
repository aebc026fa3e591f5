#include "x_display.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace tavelo::testing {
namespace {

std::vector<char*> argvOf(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// A program started quietly: no input, its output and errors dropped.
void nullStdio(posix_spawn_file_actions_t& actions) {
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
}

// Reads fd until end of file or until the deadline.
std::string readAll(int fd, std::chrono::steady_clock::time_point deadline, bool untilNewline) {
  std::string out;
  char buf[4096];
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  while (std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, n);
      if (untilNewline && out.find('\n') != std::string::npos) break;
    } else if (n == 0) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return out;
}

// The test process's own connection, for the keyboard settings; opened on first use.
Display* display() {
  static Display* dpy = XOpenDisplay(nullptr);
  return dpy;
}

std::vector<KeyCode> boundKeycodes;

std::vector<char32_t> codePoints(const std::string& utf8) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += length;
  }
  return out;
}

// A keycode with no keysym at all, or 0.
KeyCode spareKeycode(Display* dpy) {
  int low = 0, high = 0, perCode = 0;
  XDisplayKeycodes(dpy, &low, &high);
  KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(low), high - low + 1, &perCode);
  KeyCode spare = 0;
  for (int code = high; code >= low && spare == 0; --code) {
    bool empty = true;
    for (int k = 0; k < perCode; ++k) empty = empty && map[(code - low) * perCode + k] == NoSymbol;
    if (empty) spare = static_cast<KeyCode>(code);
  }
  XFree(map);
  return spare;
}

// Starts Xvfb with one screen of the given size; its process, and its display (":N") in display.
// -1, with a test failure added, when it cannot start.
pid_t startXvfb(const std::string& screen, std::string& display) {
  // -displayfd: Xvfb picks a free display number and writes it to the pipe once it listens.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  nullStdio(actions);
  // The read end closed first: it is fd 3 itself when the process had no other file open.
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
  auto argv = argvOf({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"});
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    ADD_FAILURE() << "Xvfb cannot be started: " << std::strerror(rc);
    return -1;
  }
  // As long as it takes a loaded machine: the pipe ends early only if Xvfb exits.
  const std::string number =
      readAll(pipeFds[0], std::chrono::steady_clock::time_point::max(), true);
  ::close(pipeFds[0]);
  if (number.empty()) {
    ADD_FAILURE() << "Xvfb exited without reporting a display";
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  // Appended, not ":" + std::string: at -O3 GCC 12 reports a false -Wrestrict inside the
  // inlined operator+.
  display = ":";
  display.append(number, 0, number.find('\n'));
  return pid;
}

void stopXvfb(pid_t pid) {
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// The 32-bit items of a property of window, none when it is not set.
std::vector<long> cardinals(Display* dpy, Window window, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> items;
  if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 64, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success &&
      format == 32) {
    const auto* values = reinterpret_cast<const long*>(data);  // Xlib's 32-bit items are longs
    items.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

}  // namespace

std::vector<std::string> bindKeysFor(const std::string& utf8) {
  std::vector<std::string> names;
  Display* dpy = display();
  if (dpy == nullptr) {
    ADD_FAILURE() << "cannot open the display for the keyboard map";
    return names;
  }
  for (const char32_t cp : codePoints(utf8)) {
    if (cp < 0x80) continue;
    const KeySym keysym = cp < 0x100 ? cp : 0x01000000 | cp;
    char name[16];
    std::snprintf(name, sizeof name, "U%04X", static_cast<unsigned>(cp));
    names.emplace_back(name);
    if (XKeysymToKeycode(dpy, keysym) != 0) continue;
    const KeyCode code = spareKeycode(dpy);
    if (code == 0) {
      ADD_FAILURE() << "no spare keycode for " << name;
      continue;
    }
    KeySym syms[2] = {keysym, keysym};  // the same with and without Shift
    XChangeKeyboardMapping(dpy, code, 2, syms, 1);
    XSync(dpy, False);
    boundKeycodes.push_back(code);
  }
  return names;
}

CommandResult runCommand(const std::vector<std::string>& args) {
  CommandResult result;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid = -1;
  auto argv = argvOf(args);
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    ADD_FAILURE() << "cannot start " << args[0] << ": " << std::strerror(rc);
    return result;
  }
  // Only a guard against a hung tool: on a loaded machine a run may take long.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  result.out = readAll(pipeFds[0], deadline, false);
  ::close(pipeFds[0]);
  int status = 0;
  if (std::chrono::steady_clock::now() >= deadline) {
    ::kill(pid, SIGKILL);
    ADD_FAILURE() << args[0] << " hung: no end after 5 minutes";
  }
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

void XDisplayEnvironment::SetUp() {
  if (const char* name = std::getenv("DISPLAY"); name == nullptr || *name == '\0') {
    std::string display;
    xvfb_ = startXvfb("1920x1080x24", display);
    ASSERT_GT(xvfb_, 0) << "no DISPLAY and no Xvfb";
    ::setenv("DISPLAY", display.c_str(), 1);
  }
  // A key held down longer than the repeat delay repeats: on a loaded machine xdotool's
  // release can come that late, and one BackSpace became hundreds.
  Display* dpy = display();
  ASSERT_NE(dpy, nullptr) << "cannot open the display " << std::getenv("DISPLAY");
  XKeyboardState state;
  XGetKeyboardControl(dpy, &state);
  autoRepeat_ = state.global_auto_repeat;
  XKeyboardControl off;
  off.auto_repeat_mode = AutoRepeatModeOff;
  XChangeKeyboardControl(dpy, KBAutoRepeatMode, &off);
  XSync(dpy, False);
}

void XDisplayEnvironment::TearDown() {
  if (Display* dpy = display(); dpy != nullptr) {
    for (const KeyCode code : boundKeycodes) {
      KeySym none[2] = {NoSymbol, NoSymbol};
      XChangeKeyboardMapping(dpy, code, 2, none, 1);
    }
    boundKeycodes.clear();
    if (autoRepeat_ >= 0) {
      XKeyboardControl restore;
      restore.auto_repeat_mode =
          autoRepeat_ == AutoRepeatModeOn ? AutoRepeatModeOn : AutoRepeatModeOff;
      XChangeKeyboardControl(dpy, KBAutoRepeatMode, &restore);
    }
    XCloseDisplay(dpy);  // before the server goes
  }
  if (xvfb_ <= 0) return;
  stopXvfb(xvfb_);
  ::unsetenv("DISPLAY");
}

ScreenOfItsOwn::ScreenOfItsOwn(const std::string& screen) {
  std::string display;
  xvfb_ = startXvfb(screen, display);
  if (xvfb_ <= 0) return;
  if (const char* name = std::getenv("DISPLAY")) previous_ = name;
  ::setenv("DISPLAY", display.c_str(), 1);
  // See XDisplayEnvironment::SetUp: a late key release must not repeat the key.
  if (Display* dpy = XOpenDisplay(display.c_str())) {
    XKeyboardControl off;
    off.auto_repeat_mode = AutoRepeatModeOff;
    XChangeKeyboardControl(dpy, KBAutoRepeatMode, &off);
    XCloseDisplay(dpy);
  }
}

ScreenOfItsOwn::~ScreenOfItsOwn() {
  if (xvfb_ <= 0) return;
  stopXvfb(xvfb_);
  if (previous_.empty()) {
    ::unsetenv("DISPLAY");
  } else {
    ::setenv("DISPLAY", previous_.c_str(), 1);
  }
}

std::vector<long> cardinalProperty(const std::string& window, const char* name) {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return {};
  const Window id = window == "root" ? DefaultRootWindow(dpy) : std::stoul(window);
  auto items = cardinals(dpy, id, name);
  XCloseDisplay(dpy);
  return items;
}

WindowManagerOnScreen::WindowManagerOnScreen(const std::string& program, bool keepsABar) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  nullStdio(actions);
  auto argv = argvOf({program});
  const int rc = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    ADD_FAILURE() << program << " cannot be started: " << std::strerror(rc);
    return;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    ADD_FAILURE() << "cannot open the display for " << program;
    return;
  }
  const Window root = DefaultRootWindow(dpy);
  const long screenHeight = DisplayHeight(dpy, DefaultScreen(dpy));
  // Only a guard against a manager that never comes up: a loaded machine may take long.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!started_ && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid_, nullptr, WNOHANG) != 0) {
      pid_ = -1;  // it ended
      break;
    }
    const auto area = cardinals(dpy, root, "_NET_WORKAREA");
    started_ = !cardinals(dpy, root, "_NET_SUPPORTING_WM_CHECK").empty() && area.size() >= 4 &&
               (!keepsABar || area[3] < screenHeight);
    if (!started_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XCloseDisplay(dpy);
  if (!started_) ADD_FAILURE() << program << " did not take the screen";
}

WindowManagerOnScreen::~WindowManagerOnScreen() {
  if (pid_ <= 0) return;
  // Not SIGTERM: fluxbox was seen to deadlock in its handler of it. Nothing of its state counts.
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace tavelo::testing
