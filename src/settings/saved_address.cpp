#include "settings/saved_address.h"

#include "core/text/utf8.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tavelo {
namespace {

// An address is a few dozen bytes; the page's field has no limit, but nothing longer is one.
constexpr std::size_t kMaxAddressFileBytes = 4096;

// The window saves the address whenever it is edited, so removing a bad file loses nothing.
constexpr platform::FileWording kAddressFileWording{
    "保存的地址文件", "请删除它，下次保存地址时会重新写入。",
    "太长，不是一个地址。请删除它，下次保存地址时会重新写入。"};

}  // namespace

Result<std::string> ipConfigPath() {
  auto dir = platform::userConfigDir();
  if (!dir.ok()) return dir.error();
  return platform::joinPath({*dir, "tavelokeyboard", "last_ip.txt"});
}

Result<std::string> savedIP() {
  auto path = ipConfigPath();
  if (!path.ok()) return path.error();
  auto content = platform::readSmallFileIfExists(*path, kMaxAddressFileBytes, kAddressFileWording);
  if (!content.ok()) return content.error();
  if (!content->has_value()) return std::string();
  return std::string(trimWhiteSpace(**content));
}

Error saveIP(std::string_view address) {
  auto path = ipConfigPath();
  if (!path.ok()) return path.error();
  if (auto err = platform::makeDirs(platform::parentPath(*path), 0700)) return err;
  // A temporary file renamed into place: concurrent saves never leave a mixture, and whatever
  // stood there (a link, a FIFO) is replaced rather than written through.
  return platform::writeFileAtomic(*path, trimWhiteSpace(address), 0600);
}

}  // namespace tavelo
