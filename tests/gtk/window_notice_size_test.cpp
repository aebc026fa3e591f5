// The notice strip never changes the window's size: on a 1280x1024 screen under openbox, with
// failures while the user types and one whose reply is a long unbreakable line, the window
// keeps its height and the page's buttons stay on screen whole.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "keyboard_window.h"
#include "screen_pixels.h"
#include "support/device_process.h"
#include "support/scripted_server.h"
#include "window_fixture.h"
#include "x_display.h"

namespace tavelo::testing {
namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// Paints each of the page's buttons, and its title above the text area, one colour of its own,
// whole (text and border too), so a screenshot shows where each one is; and puts the page in
// realtime mode.
constexpr const char* kMarkScript = R"(
if (document.getElementById('deleteButton')) {
  document.querySelector('input[name="mode"][value="realtime"]').checked = true;
  for (const [selector, colour] of [['#deleteButton', '#ff00ff'], ['.send-button', '#00ff00'],
                                    ['#clearButton', '#00ffff'], ['.title', '#ffff00']]) {
    const element = document.querySelector(selector);
    for (const property of ['background', 'border-color', 'color']) {
      element.style.setProperty(property, colour, 'important');
    }
    element.style.setProperty('box-shadow', 'none', 'important');
    element.style.setProperty('transition', 'none', 'important');
  }
}
)";

// What the page shows in those colours: its buttons, at the page's bottom, which stay in place
// while the strip shows, and its title, at the page's top, which moves down by the strip's
// height.
struct Mark {
  const char* name;
  int red, green, blue;
};
constexpr std::array<Mark, 4> kMarks{{
    {"删除", 0xff, 0x00, 0xff},
    {"发送", 0x00, 0xff, 0x00},
    {"清空", 0x00, 0xff, 0xff},
    {"标题", 0xff, 0xff, 0x00},
}};
constexpr std::size_t kTitleMark = 3;
using MarkBoxes = std::array<std::optional<Rect>, kMarks.size()>;

// The window itself, without the frame, in screen coordinates.
std::optional<Rect> clientArea(const std::string& window) {
  const auto info = runCommand({"xwininfo", "-id", window}).out;
  Rect r;
  const auto number = [&](const char* label, int& value) {
    const auto at = info.find(label);
    return at != std::string::npos &&
           std::sscanf(info.c_str() + at + std::string(label).size(), "%d", &value) == 1;
  };
  if (!number("Absolute upper-left X:", r.x) || !number("Absolute upper-left Y:", r.y) ||
      !number("Width:", r.width) || !number("Height:", r.height))
    return std::nullopt;
  return r;
}

bool operator==(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string describe(const std::optional<Rect>& r) {
  if (!r) return "none";
  std::ostringstream out;
  out << r->width << "x" << r->height << "+" << r->x << "+" << r->y;
  return out.str();
}

std::string describe(const MarkBoxes& boxes) {
  std::string out;
  for (std::size_t i = 0; i < kMarks.size(); ++i) {
    out += std::string(kMarks[i].name) + " " + describe(boxes[i]) + " ";
  }
  return out;
}

class WindowNoticeSizeTest : public WindowWithDevice {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen_.started());
    ASSERT_TRUE(manager_.started());
    const auto build = std::filesystem::path(TAVELO_TOOLS_DIR).parent_path();
    shot_ = (build / "gtk-notice-closed.png").string();
    shownShot_ = (build / "gtk-notice-shown.png").string();
  }
  void TearDown() override {
    // Nothing from GTK about sizes it could not give.
    if (window_) {
      EXPECT_EQ(window_->errorOutput(), "");
    }
    // The window goes before the screen it is on.
    window_.reset();
  }

  // Opens the window and waits until it has settled in its frame and the page shows its
  // buttons: the sizes everything after is held to.
  void openAndSettle(std::vector<std::pair<std::string, std::string>> env = {}) {
    env.emplace_back("TAVELO_TEST_INJECT_SCRIPT", kMarkScript);
    ASSERT_NO_FATAL_FAILURE(openWindow(std::move(env)));
    ASSERT_TRUE(waitUntil([&] {
      if (cardinalProperty(window_->windowId(), "_NET_FRAME_EXTENTS").size() < 4) return false;
      window0_ = clientArea(window_->windowId());
      return window0_ && window0_->y + window0_->height <= kScreenHeight;
    })) << describe(window0_);
    // Settled: the same window and the same marks in two screenshots in a row (the page follows
    // the frame's resize of the window a little after it).
    MarkBoxes before;
    ASSERT_TRUE(waitUntil([&] {
      const auto now = clientArea(window_->windowId());
      if (!now || !(*now == *window0_)) {
        window0_ = now;
        before = {};
        return false;
      }
      marks0_ = marksOnScreen(shot_);
      for (const auto& b : marks0_) {
        if (!b) return false;
      }
      bool same = true;
      for (std::size_t i = 0; i < marks0_.size(); ++i) {
        same = same && before[i] && *before[i] == *marks0_[i];
      }
      before = marks0_;
      return same;
    })) << describe(marks0_);
    for (const auto& b : marks0_) {
      ASSERT_GE(b->height, 40) << describe(marks0_);
      ASSERT_LE(b->y + b->height, window0_->y + window0_->height) << describe(marks0_);
    }
  }

  // Where the marks are in a screenshot of the whole screen, written to shot.
  MarkBoxes marksOnScreen(const std::string& shot) {
    MarkBoxes boxes;
    if (runCommand({"import", "-window", "root", shot}).exitCode != 0) return boxes;
    for (std::size_t i = 0; i < kMarks.size(); ++i) {
      boxes[i] = boxOfColour(shot, kMarks[i].red, kMarks[i].green, kMarks[i].blue);
    }
    return boxes;
  }

  // Each mark as big as at the start, inside the window and the screen; at its first place
  // when `moved` is false.
  bool marksWhole(const MarkBoxes& boxes, bool moved) const {
    for (std::size_t i = 0; i < kMarks.size(); ++i) {
      const auto& b = boxes[i];
      const auto& b0 = *marks0_[i];
      if (!b || b->width != b0.width || b->height != b0.height) return false;
      if (!moved && !(*b == b0)) return false;
      if (b->x < window0_->x || b->y < window0_->y ||
          b->x + b->width > window0_->x + window0_->width ||
          b->y + b->height > window0_->y + window0_->height || b->y + b->height > kScreenHeight ||
          b->x + b->width > kScreenWidth)
        return false;
    }
    return true;
  }

  // While the strip shows: the window kept its size, the page gave the strip its height (the
  // title moved down) and the buttons are whole on the screen.
  ::testing::AssertionResult windowKeptItsSize() {
    MarkBoxes boxes;
    std::optional<Rect> now;
    const bool settled = waitUntil([&] {
      now = clientArea(window_->windowId());
      if (!now || now->width != window0_->width || now->height != window0_->height) return true;
      boxes = marksOnScreen(shownShot_);
      if (!marksWhole(boxes, true)) return false;
      return boxes[kTitleMark]->y > marks0_[kTitleMark]->y;
    });
    if (!now || now->width != window0_->width || now->height != window0_->height) {
      return ::testing::AssertionFailure()
             << "the window went from " << describe(window0_) << " to " << describe(now);
    }
    if (!settled) {
      return ::testing::AssertionFailure() << "at first " << describe(marks0_) << "now "
                                           << describe(boxes) << "in " << shownShot_;
    }
    return ::testing::AssertionSuccess();
  }

  // Once the strip has closed: the window as at the start, the page as it was.
  ::testing::AssertionResult pageBackWhole() {
    MarkBoxes boxes;
    if (!waitUntil([&] { return marksWhole(boxes = marksOnScreen(shot_), false); })) {
      return ::testing::AssertionFailure()
             << "at first " << describe(marks0_) << "now " << describe(boxes) << "in " << shot_
             << "; the window " << describe(clientArea(window_->windowId()));
    }
    const auto now = clientArea(window_->windowId());
    if (!now || !(*now == *window0_)) {
      return ::testing::AssertionFailure()
             << "the window went from " << describe(window0_) << " to " << describe(now);
    }
    return ::testing::AssertionSuccess();
  }

  ScreenOfItsOwn screen_{"1280x1024x24"};
  WindowManagerOnScreen manager_{"openbox", false};
  std::string shot_, shownShot_;
  std::optional<Rect> window0_;
  MarkBoxes marks0_;
};

// Ten times the phone goes away while the user types and comes back: each notice shows inside
// the window as it was, and the page gets the strip's height back when it closes.
TEST_F(WindowNoticeSizeTest, TenOutagesWhileTypingNeverResizeTheWindow) {
  ASSERT_NO_FATAL_FAILURE(startDevice(profile_.writePublicKeyFile(profile_.installNewKey()),
                                      DeviceProcess::kWithControl));
  ASSERT_NO_FATAL_FAILURE(openAndSettle());
  window_->focusText();
  std::string typed;
  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE("outage " + std::to_string(round));
    ASSERT_TRUE(device_->setFault("refuse"));
    const std::string words = " r" + std::to_string(round);
    typed += words;
    window_->type(words, 100);
    ASSERT_TRUE(window_->waitForNotice([](const std::string& t) { return !t.empty(); }));
    ASSERT_TRUE(windowKeptItsSize());
    ASSERT_TRUE(device_->setFault("none"));
    ASSERT_TRUE(deviceTextBecomes(typed));
    ASSERT_TRUE(window_->waitForNotice([](const std::string& t) { return t.empty(); }));
    ASSERT_TRUE(pageBackWhole());
  }
  EXPECT_TRUE(window_->dialogs().empty());
}

class WindowNoticeLongReplyTest : public WindowNoticeSizeTest,
                                  public ::testing::WithParamInterface<std::size_t> {};

// A reply on one line with no place to break it (the reason phrase; the body's first KiB goes
// with it): all of it is in the notice, which still fits the window's width and height.
TEST_P(WindowNoticeLongReplyTest, AReplyOnOneLineFitsTheWindow) {
  std::string reason;
  while (reason.size() < GetParam()) reason += "0123456789abcdef";
  const std::string body(2048, 'x');
  ScriptedServer phone(ScriptedServer::reply("HTTP/1.1 400 " + reason +
                                             "\r\nContent-Length: " + std::to_string(body.size()) +
                                             "\r\nConnection: close\r\n\r\n" + body));
  std::filesystem::create_directories(profile_.appDir());
  writeWholeFile(profile_.appDir() + "/last_ip.txt", phone.address());
  profile_.installNewKey();
  ASSERT_NO_FATAL_FAILURE(openAndSettle());
  window_->focusText();
  window_->type("a");
  ASSERT_TRUE(window_->waitForNotice([](const std::string& t) { return !t.empty(); }));
  EXPECT_NE(window_->noticeText().find(reason), std::string::npos);
  EXPECT_TRUE(windowKeptItsSize());
  ASSERT_TRUE(window_->clickNoticeClose());
  EXPECT_TRUE(pageBackWhole());
  EXPECT_TRUE(window_->dialogs().empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowNoticeLongReplyTest,
                         ::testing::Values(std::size_t{2048}, std::size_t{16384}),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return std::to_string(param.param / 1024) + "KiB";
                         });

}  // namespace
}  // namespace tavelo::testing
