/*
 * Takes the per-user folders from the environment and joins and splits Windows paths as text,
 * without touching the disk. joinPath and parentPath both set the volume aside with volumeOf
 * first, so that neither folding ".." nor the search for the last separator can cut into a drive
 * or share name.
 */
#include <string>
#include <vector>

#include "platform/common/path_segments.h"
#include "platform/paths.h"
#include "platform/windows/win_text.h"

namespace tavelo::platform {
namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// "C:" or "\\server\share" at the start of a path; empty for none.
std::string_view volumeOf(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return path.substr(0, 2);
  }
  if (path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2])) {
    // For "\\srv\data\x" i stops at 5 after the server and at 10 after the share, so the volume is
    // "\\srv\data".
    std::size_t i = 2;
    while (i < path.size() && !isSeparator(path[i])) ++i;  // server
    if (i < path.size()) {
      ++i;
      while (i < path.size() && !isSeparator(path[i])) ++i;  // share
    }
    return path.substr(0, i);
  }
  return {};
}

Result<std::string> folderFromEnvironment(const wchar_t* name, const char* missing) {
  std::string value = win::environmentValue(name);
  // An unset variable and an empty one both arrive as an empty string and give the same error.
  if (value.empty()) return fail(missing);
  return value;
}

}  // namespace

Result<std::string> userConfigDir() {
  return folderFromEnvironment(L"AppData", "%AppData% is not defined");
}
Result<std::string> userCacheDir() {
  return folderFromEnvironment(L"LocalAppData", "%LocalAppData% is not defined");
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (auto part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back('\\');
    joined.append(part);
  }
  if (joined.empty()) return joined;

  // Lexical clean as for Windows paths: either slash separates, the volume stays as it is,
  // empty and "." segments go, ".." folds into the segment before it.
  const std::string_view volume = volumeOf(joined);
  std::string_view rest = std::string_view(joined).substr(volume.size());
  // "C:\a" starts at the root of the drive, but "C:a" is relative to the current folder on it, so
  // the separator after the volume must survive the cleaning.
  const bool rooted = !rest.empty() && isSeparator(rest.front());
  const auto segments = cleanSegments(rest, rooted, isSeparator);
  std::string out(volume);
  for (auto& c : out) c = c == '/' ? '\\' : c;
  if (rooted) out.push_back('\\');
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) out.push_back('\\');
    out.append(segments[i]);
  }
  if (segments.empty() && !rooted) out.push_back('.');
  return out;
}

std::string parentPath(std::string_view path) {
  const std::string_view volume = volumeOf(path);
  const std::string_view rest = path.substr(volume.size());
  const auto sep = rest.find_last_of("\\/");
  // With no separator after the volume, "C:a" gives "C:" and a bare "a" gives ".".
  if (sep == std::string_view::npos) return volume.empty() ? "." : std::string(volume);
  // The root is its own parent: "C:\a" and "C:\" both give "C:\". A caller that climbs upwards has
  // to stop when the parent equals the path.
  if (sep == 0) return std::string(volume) + "\\";
  return std::string(path.substr(0, volume.size() + sep));
}

}  // namespace tavelo::platform
