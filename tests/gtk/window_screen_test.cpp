// The window on a screen smaller than it was designed for: a 1024x768 Xvfb of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "keyboard_window.h"
#include "screen_pixels.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"
#include "x_display.h"

namespace tavelo::testing {
namespace {

std::optional<Rect> geometryOf(const std::string& window) {
  const auto out = runCommand({"xdotool", "getwindowgeometry", window}).out;
  Rect r;
  const auto at = out.find("Position: ");
  const auto size = out.find("Geometry: ");
  if (at == std::string::npos || size == std::string::npos ||
      std::sscanf(out.c_str() + at, "Position: %d,%d", &r.x, &r.y) != 2 ||
      std::sscanf(out.c_str() + size, "Geometry: %dx%d", &r.width, &r.height) != 2)
    return std::nullopt;
  return r;
}

// 1500x980 scaled by min(1, 1024 / 1500, 768 / 980), inside the screen; after create the QR code
// reads back from the window, and "开始输入" (the page's one blue button) is on screen whole.
TEST(WindowScreenTest, OnA1024x768ScreenTheWindowFitsAndShowsTheQRCodeAndGoOn) {
  ScreenOfItsOwn screen("1024x768x24");
  ASSERT_TRUE(screen.started());
  TempProfile profile;
  KeyboardWindow window;
  ASSERT_TRUE(window.started());
  const auto frame = geometryOf(window.windowId());
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, 1024);
  EXPECT_EQ(frame->height, 669);  // 980 * 1024 / 1500, rounded down
  EXPECT_GE(frame->x, 0);
  EXPECT_GE(frame->y, 0);
  EXPECT_LE(frame->x + frame->width, 1024);
  EXPECT_LE(frame->y + frame->height, 768);

  window.focusWindow();
  window.key("Return");  // create the key
  ASSERT_TRUE(window.waitForViewEvents("pairing", "loaded", 2));
  const std::string shot =
      (std::filesystem::path(TAVELO_TOOLS_DIR).parent_path() / "gtk-1024x768.png").string();
  std::string onScreen;
  ASSERT_TRUE(waitUntil([&] {  // until the page is drawn
    if (!window.screenshot(shot)) return false;
    const auto read = runCommand({"zbarimg", "--quiet", "--raw", shot});
    onScreen = read.exitCode == 0 ? read.out.substr(0, read.out.find('\n')) : "";
    return !onScreen.empty();
  }));
  const auto key = runTool({"tavelo-key", "public"});
  EXPECT_EQ(onScreen, key.out.substr(0, key.out.find('\n')));

  const auto button = boxOfColour(shot, 0x16, 0x77, 0xff);
  ASSERT_TRUE(button.has_value()) << "no blue button in " << shot;
  EXPECT_GE(button->width, 100);
  EXPECT_GE(button->height, 40);
  // Not cut by the window's edge: the page's margin shows below it.
  EXPECT_LT(button->y + button->height, frame->height - 4);
  EXPECT_TRUE(window.nothingReported());
}

}  // namespace
}  // namespace tavelo::testing
