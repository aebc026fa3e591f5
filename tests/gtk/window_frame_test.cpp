// The window under a window manager that frames it with a title bar and borders, on a screen
// of the test's own: the whole frame lies in the work area, centred, and the window keeps its
// designed proportions in the room the frame leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "keyboard_window.h"
#include "screen_pixels.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"
#include "x_display.h"

namespace tavelo::testing {
namespace {

std::optional<Rect> workArea() {
  const auto area = cardinalProperty("root", "_NET_WORKAREA");
  if (area.size() < 4) return std::nullopt;
  return Rect{static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
              static_cast<int>(area[3])};
}

struct Framed {
  Rect client;  // the window itself, in screen coordinates
  Rect frame;   // with the title bar and borders
};

// Once the window manager has told the window its frame.
std::optional<Framed> framedGeometryOf(const std::string& window) {
  const auto extents = cardinalProperty(window, "_NET_FRAME_EXTENTS");
  if (extents.size() < 4) return std::nullopt;
  const auto info = runCommand({"xwininfo", "-id", window}).out;
  Rect client;
  const auto number = [&](const char* label, int& value) {
    const auto at = info.find(label);
    return at != std::string::npos &&
           std::sscanf(info.c_str() + at + std::string(label).size(), "%d", &value) == 1;
  };
  if (!number("Absolute upper-left X:", client.x) || !number("Absolute upper-left Y:", client.y) ||
      !number("Width:", client.width) || !number("Height:", client.height))
    return std::nullopt;
  const auto [left, right, top, bottom] =
      std::array{static_cast<int>(extents[0]), static_cast<int>(extents[1]),
                 static_cast<int>(extents[2]), static_cast<int>(extents[3])};
  return Framed{
      client,
      {client.x - left, client.y - top, client.width + left + right, client.height + top + bottom}};
}

std::string describe(const std::optional<Framed>& seen) {
  if (!seen) return "no frame told";
  std::ostringstream out;
  for (const auto& [name, r] : {std::pair{"window", seen->client}, {"frame", seen->frame}}) {
    out << name << " " << r.width << "x" << r.height << "+" << r.x << "+" << r.y << " ";
  }
  return out.str();
}

struct Framing {
  const char* manager;
  const char* screen;
  bool keepsABar;  // a bar on screen that the work area leaves out
};

// openbox shrinks a window too big for the screen itself, but not to its proportions; fluxbox
// leaves it as asked, its bottom under the toolbar; on a big screen the window as designed and
// its frame fit as they are.
const Framing kFramings[] = {
    {"openbox", "1366x768x24", false},
    {"fluxbox", "1366x768x24", true},
    {"openbox", "1920x1080x24", false},
};

void PrintTo(const Framing& framing, std::ostream* out) {
  *out << framing.manager << " on " << framing.screen;
}

// "1366x768" of "1366x768x24".
std::string sizeOf(const Framing& framing) {
  const std::string screen = framing.screen;
  return screen.substr(0, screen.rfind('x'));
}

class WindowFrameTest : public ::testing::TestWithParam<Framing> {};

TEST_P(WindowFrameTest, TheWholeFrameFitsTheWorkAreaCentredAndGoOnShowsWhole) {
  const Framing& framing = GetParam();
  ScreenOfItsOwn screen(framing.screen);
  ASSERT_TRUE(screen.started());
  TempProfile profile;  // the window manager's settings go there too
  WindowManagerOnScreen manager(framing.manager, framing.keepsABar);
  ASSERT_TRUE(manager.started());
  const auto area = workArea();
  ASSERT_TRUE(area.has_value());
  KeyboardWindow window;
  ASSERT_TRUE(window.started());

  // 1500x980 scaled by min(1, room width / 1500, room height / 980), the room being the work
  // area less the frame's title bar and borders; the frame inside the work area, centred up to
  // the frame's own sides (a frame that fits is not moved for them). The window settles once
  // the window manager has told the frame.
  std::optional<Framed> seen;
  const auto fits = [&] {
    seen = framedGeometryOf(window.windowId());
    if (!seen) return false;
    const auto& [client, frame] = *seen;
    const int sidesWidth = frame.width - client.width, sidesHeight = frame.height - client.height;
    const double scale =
        std::min({1.0, (area->width - sidesWidth) / 1500.0, (area->height - sidesHeight) / 980.0});
    const int left = frame.x - area->x, right = area->x + area->width - frame.x - frame.width;
    const int top = frame.y - area->y, bottom = area->y + area->height - frame.y - frame.height;
    return client.width == static_cast<int>(std::floor(1500 * scale)) &&
           client.height == static_cast<int>(std::floor(980 * scale)) && left >= 0 && right >= 0 &&
           top >= 0 && bottom >= 0 && std::abs(left - right) <= sidesWidth + 1 &&
           std::abs(top - bottom) <= sidesHeight + 1;
  };
  ASSERT_TRUE(waitUntil(fits)) << describe(seen) << "in the work area " << area->width << "x"
                               << area->height << "+" << area->x << "+" << area->y;

  // After create, "开始输入" (the page's one blue button) shows whole on the screen, with the
  // page's margin below it inside what the work area shows of the window.
  window.focusWindow();
  window.key("Return");
  ASSERT_TRUE(window.waitForViewEvents("pairing", "loaded", 2));
  const Rect& client = seen->client;
  const int visibleX = std::max(client.x, area->x), visibleY = std::max(client.y, area->y);
  const int visibleWidth = std::min(client.x + client.width, area->x + area->width) - visibleX;
  const int visibleHeight = std::min(client.y + client.height, area->y + area->height) - visibleY;
  const std::string crop = std::to_string(visibleWidth) + "x" + std::to_string(visibleHeight) +
                           "+" + std::to_string(visibleX) + "+" + std::to_string(visibleY);
  const std::string shot =
      (std::filesystem::path(TAVELO_TOOLS_DIR).parent_path() /
       (std::string("gtk-frame-") + framing.manager + "-" + sizeOf(framing) + ".png"))
          .string();
  ASSERT_TRUE(waitUntil([&] {  // until the page is drawn with the QR code
    if (runCommand({"import", "-window", "root", "-crop", crop, "+repage", shot}).exitCode != 0)
      return false;
    return runCommand({"zbarimg", "--quiet", "--raw", shot}).exitCode == 0;
  })) << shot;
  const auto button = boxOfColour(shot, 0x16, 0x77, 0xff);
  ASSERT_TRUE(button.has_value()) << "no blue button in " << shot;
  EXPECT_GE(button->width, 100);
  EXPECT_GE(button->height, 40);
  EXPECT_LT(button->y + button->height, visibleHeight - 4) << shot;
  EXPECT_TRUE(fits()) << "moved later: " << describe(seen);
  EXPECT_TRUE(window.nothingReported());
}

INSTANTIATE_TEST_SUITE_P(OnScreensWithAWindowManager, WindowFrameTest,
                         ::testing::ValuesIn(kFramings),
                         [](const ::testing::TestParamInfo<Framing>& param) {
                           return std::string(param.param.manager) + "_" + sizeOf(param.param);
                         });

}  // namespace
}  // namespace tavelo::testing
