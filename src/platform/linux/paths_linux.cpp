/*
 * Finds the per-user folders from environment variables and does path arithmetic on text alone,
 * without looking at the disk. Both folder lookups go through xdgDir, which builds its fallback
 * under the home folder with joinPath. joinPath glues the parts together first and cleans the
 * whole afterwards, so a ".." in one part can fold a segment of an earlier one.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/common/path_segments.h"
#include "platform/paths.h"

namespace tavelo::platform {
namespace {

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

Result<std::string> xdgDir(const char* variable, const char* homeSuffix) {
  // XDG base directories must be absolute; a relative value is ignored as the XDG rules say.
  std::string dir = envValue(variable);
  if (!dir.empty() && dir.front() == '/') return dir;
  // envValue turns an unset variable into an empty string, so an empty HOME ends in the same error
  // as a missing one.
  const std::string home = envValue("HOME");
  if (home.empty()) {
    return fail(std::string("neither $") + variable + " nor $HOME are defined");
  }
  return joinPath({home, homeSuffix});
}

}  // namespace

Result<std::string> userConfigDir() {
  return xdgDir("XDG_CONFIG_HOME", ".config");
}
Result<std::string> userCacheDir() {
  return xdgDir("XDG_CACHE_HOME", ".cache");
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (auto part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined.append(part);
  }
  if (joined.empty()) return joined;
  // Lexical clean: drop empty and "." segments, fold ".." where a segment precedes it.
  const bool absolute = joined.front() == '/';
  const auto segments = cleanSegments(joined, absolute, [](char c) { return c == '/'; });
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) out.push_back('/');
    out.append(segments[i]);
  }
  // A relative path that folds away entirely, such as "a/..", becomes "."; an absolute one still
  // has its "/".
  return out.empty() ? "." : out;
}

std::string parentPath(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // "/a" gives "/" here, since cutting at the slash would leave an empty string.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace tavelo::platform
