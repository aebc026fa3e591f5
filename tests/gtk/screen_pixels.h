// What a screenshot shows: where the pixels of one colour are.
#pragma once

#include <optional>
#include <string>

namespace tavelo::testing {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The box around the pixels of a PNG close to one colour; nullopt when there are none.
std::optional<Rect> boxOfColour(const std::string& png, int red, int green, int blue);

}  // namespace tavelo::testing
