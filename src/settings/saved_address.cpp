#include "settings/saved_address.h"

#include "core/text/utf8.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tavelo {

Result<std::string> ipConfigPath() {
  auto dir = platform::userConfigDir();
  if (!dir.ok()) return dir.error();
  return platform::joinPath({*dir, "tavelokeyboard", "last_ip.txt"});
}

Result<std::string> savedIP() {
  auto path = ipConfigPath();
  if (!path.ok()) return path.error();
  auto content = platform::readFileIfExists(*path);
  if (!content.ok()) return content.error();
  if (!content->has_value()) return std::string();
  return std::string(trimWhiteSpace(**content));
}

Error saveIP(std::string_view address) {
  auto path = ipConfigPath();
  if (!path.ok()) return path.error();
  if (auto err = platform::makeDirs(platform::parentPath(*path), 0700)) return err;
  // A temporary file renamed into place: concurrent saves never leave a mixture.
  return platform::writeFileAtomic(*path, trimWhiteSpace(address), 0600);
}

}  // namespace tavelo
