/*
 * Keeps the placement arithmetic apart from the Win32 calls: one function works on plain
 * rectangles, the other reads the monitor and window, runs them through it and applies the result.
 */
#include "shell/windows/window_fit.h"

#include <algorithm>
#include <cmath>

#include "shell/windows/platform_functions.h"

namespace tavelo::shell {

RECT fitWindowRect(const RECT& current, const RECT& workArea, int preferredWidth,
                   int preferredHeight) {
  const long workWidth = static_cast<long>(workArea.right) - workArea.left;
  const long workHeight = static_cast<long>(workArea.bottom) - workArea.top;
  // Also keeps zero out of the divisions below.
  if (workWidth <= 0 || workHeight <= 0 || preferredWidth <= 0 || preferredHeight <= 0) {
    return current;
  }
  // For 1500 x 980 on a 1200 x 900 area the ratios are 0.8 and about 0.918, so 0.8 wins and gives
  // 1200 x 784.
  const double scale = std::min({1.0, static_cast<double>(workWidth) / preferredWidth,
                                 static_cast<double>(workHeight) / preferredHeight});
  // Rounded, then held to the area: the ratio that fits one side exactly must not round past it.
  const long width = std::min(workWidth, std::lround(preferredWidth * scale));
  const long height = std::min(workHeight, std::lround(preferredHeight * scale));
  // std::clamp needs its lower bound no greater than its upper; width never exceeds workWidth, so
  // that holds.
  const long left = std::clamp<long>(current.left, workArea.left, workArea.right - width);
  const long top = std::clamp<long>(current.top, workArea.top, workArea.bottom - height);
  return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
              static_cast<LONG>(top + height)};
}

void fitWindowToScreen(HWND window, int preferredWidth, int preferredHeight) {
  MONITORINFO monitor{};
  // GetMonitorInfoW requires the structure's size to be set before the call.
  monitor.cbSize = sizeof monitor;
  HMONITOR handle = api::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  RECT current{};
  // Without either answer the window keeps the size it was created with.
  if (!handle || !api::GetMonitorInfoW(handle, &monitor) || !api::GetWindowRect(window, &current)) {
    return;
  }
  const RECT fitted = fitWindowRect(current, monitor.rcWork, preferredWidth, preferredHeight);
  // Takes a width and height, not right and bottom; SWP_NOZORDER makes the null insert-after
  // handle ignored.
  api::SetWindowPos(window, nullptr, fitted.left, fitted.top, fitted.right - fitted.left,
                    fitted.bottom - fitted.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace tavelo::shell
