// One program per user session and settings folder: a second start hands its activation to the
// window already open and ends without a window of its own. Each test runs its own session bus
// (as dbus-run-session would) and a window manager, which decides whether the window may come
// to the front or only asks for attention.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "session_bus.h"
#include "support/run_tool.h"
#include "window_fixture.h"
#include "x_display.h"

namespace tavelo::testing {
namespace {

// The program's windows on screen now, by their title.
std::size_t programWindowsOnScreen() {
  const auto found = runCommand({"xdotool", "search", "--onlyvisible", "--name", "^Tavelo键盘"});
  std::size_t lines = 0;
  for (char c : found.out) lines += c == '\n' ? 1 : 0;
  return lines;
}

bool activeOrAskingForAttention(const std::string& window) {
  const auto active = runCommand({"xdotool", "getactivewindow"}).out;
  if (active.substr(0, active.find('\n')) == window) return true;
  const auto hints = runCommand({"xprop", "-id", window, "WM_HINTS", "_NET_WM_STATE"}).out;
  return hints.find("urgency") != std::string::npos ||
         hints.find("_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos;
}

class SingleInstanceTest : public WindowWithDevice {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.started());
    ASSERT_TRUE(manager_.started());
  }
  SessionBusOfItsOwn bus_;
  WindowManagerOnScreen manager_{"openbox", false};
};

TEST_F(SingleInstanceTest, ASecondStartBringsTheOpenWindowForwardAndEndsWithoutAWindow) {
  ASSERT_NO_FATAL_FAILURE(startDevice(profile_.writePublicKeyFile(profile_.installNewKey())));
  ASSERT_NO_FATAL_FAILURE(openWindow());
  window_->focusText();
  window_->type("abc");
  // Out of the way, as when the user has gone to another program.
  runCommand({"xdotool", "windowminimize", "--sync", window_->windowId()});
  ASSERT_TRUE(waitUntil([&] { return !activeOrAskingForAttention(window_->windowId()); }))
      << "the minimised window stayed active";

  const std::string dir = profile_.root();
  const pid_t second = spawnTool({"tavelo-keyboard"}, dir + "/second.out", dir + "/second.err");
  ASSERT_GT(second, 0);
  EXPECT_EQ(waitForExit(second, kHangGuard), 0) << readWholeFile(dir + "/second.err");
  EXPECT_TRUE(waitUntil([&] { return activeOrAskingForAttention(window_->windowId()); }))
      << "the open window was neither made active nor marked urgent";
  EXPECT_EQ(programWindowsOnScreen(), 1u);
  EXPECT_TRUE(window_->running());

  // The page kept its text and its focus: a key typed now lands after it.
  window_->focusWindow();
  window_->type("d");
  window_->key("Return");
  EXPECT_TRUE(deviceTextBecomes("abcd"));
  EXPECT_TRUE(window_->nothingReported());
}

// A start with a settings folder of its own, and every start while the session bus cannot be
// reached, is a window of its own, with nothing reported.
TEST_F(SingleInstanceTest, OtherSettingsFoldersAndStartsWithoutABusAreWindowsOfTheirOwn) {
  const std::string other = profile_.root() + "/other-config";
  std::filesystem::create_directories(other);
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> secondEnv;
    std::vector<std::pair<std::string, std::string>> bothEnv;
  } cases[] = {
      {"another settings folder", {{"XDG_CONFIG_HOME", other}}, {}},
      {"no session bus",
       {},
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + profile_.root() + "/no-bus-here"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardWindow first(c.bothEnv);
    ASSERT_TRUE(first.started());
    auto env = c.bothEnv;
    env.insert(env.end(), c.secondEnv.begin(), c.secondEnv.end());
    KeyboardWindow second(env);
    ASSERT_TRUE(second.started());
    EXPECT_NE(first.pid(), second.pid());
    EXPECT_EQ(programWindowsOnScreen(), 2u);
    for (const KeyboardWindow* w : {&first, &second}) {
      EXPECT_TRUE(w->nothingReported());
      EXPECT_EQ(w->errorOutput(), "");
    }
  }
}

}  // namespace
}  // namespace tavelo::testing
