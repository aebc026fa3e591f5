/*
 * Has ImageMagick turn the PNG into raw RGB bytes, then widens one box over every matching pixel,
 * however scattered.
 */
#include "screen_pixels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "x_display.h"

namespace tavelo::testing {

std::optional<Rect> boxOfColour(const std::string& png, int red, int green, int blue) {
  // ImageMagick reads it as PPM.
  const auto ppm = runCommand({"convert", png, "-depth", "8", "ppm:-"}).out;
  int width = 0, height = 0, maxValue = 0, header = 0;
  // %n stores the header's length without counting towards the 3; empty output fails here too.
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &header) != 3 ||
      maxValue != 255 || ppm.size() < static_cast<std::size_t>(header + 1 + width * height * 3))
    return std::nullopt;
  // One whitespace byte separates header and pixels.
  const auto* pixels = reinterpret_cast<const unsigned char*>(ppm.data()) + header + 1;
  int left = width, top = height, right = -1, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = pixels + (y * width + x) * 3;
      // The differences are summed: 8 off in each channel (24) still matches, 9 (27) does not.
      if (std::abs(p[0] - red) + std::abs(p[1] - green) + std::abs(p[2] - blue) > 24) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  // Both edges are inclusive, so one matching pixel gives 1x1.
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace tavelo::testing
