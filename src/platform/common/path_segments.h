// The lexical clean shared by both platforms' joinPath: empty and "." segments go, ".." folds
// into the segment before it (and is dropped at the root of a rooted path).
#pragma once

#include <string_view>
#include <vector>

namespace tavelo::platform {

std::vector<std::string_view> cleanSegments(std::string_view rest, bool rooted,
                                            bool (*isSeparator)(char));

}  // namespace tavelo::platform
