/*
 * Words the refusal of a bounded read by joining the caller's name for the file, its path and the
 * matching advice into one error.
 */
#include "platform/common/file_refusal.h"

namespace tavelo::platform {

Error refuseFile(FileRefusal why, const std::string& path, const FileWording& wording,
                 std::size_t maxBytes, std::optional<std::uintmax_t> size) {
  std::string text = std::string(wording.name) + " " + path;
  switch (why) {
    case FileRefusal::SymbolicLink:
      return fail(text + " 是符号链接，拒绝跟随。" + std::string(wording.advice));
    case FileRefusal::ReparsePoint:
      return fail(text + " 是重解析点（符号链接或连接点），拒绝跟随。" +
                  std::string(wording.advice));
    case FileRefusal::NotRegularFile:
      return fail(text + " 不是普通文件，拒绝读取。" + std::string(wording.advice));
    case FileRefusal::TooLarge:
      break;
  }
  // Size 20 and limit 10 give "有 20 字节，超过 10 字节，"; without a size, as when a file grew during the
  // read, only the limit is named.
  if (size) text += " 有 " + std::to_string(*size) + " 字节，";
  return fail(text + (size ? "超过 " : " 超过 ") + std::to_string(maxBytes) + " 字节，" +
              std::string(wording.tooLarge));
}

}  // namespace tavelo::platform
