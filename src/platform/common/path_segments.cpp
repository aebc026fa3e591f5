/*
 * Splits a path at its separators and folds it on a stack of views into the caller's text, which
 * must outlive the result.
 */
#include "platform/common/path_segments.h"

namespace tavelo::platform {

std::vector<std::string_view> cleanSegments(std::string_view rest, bool rooted,
                                            bool (*isSeparator)(char)) {
  std::vector<std::string_view> segments;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    const auto seg = rest.substr(0, end);
    rest = end < rest.size() ? rest.substr(end + 1) : std::string_view();
    if (seg.empty() || seg == ".") continue;
    // "a/../../b" gives "../b" unrooted but "b" rooted; a kept ".." is never popped, as it climbs
    // above the start.
    if (seg == ".." && !segments.empty() && segments.back() != "..") {
      segments.pop_back();
    } else if (seg == ".." && rooted) {
      continue;
    } else {
      segments.push_back(seg);
    }
  }
  return segments;
}

}  // namespace tavelo::platform
