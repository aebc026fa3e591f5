// The refusals of the bounded reads of both platforms, worded alike from the caller's
// FileWording, and the signing key setting's own wording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/files.h"

namespace tavelo::platform {

enum class FileRefusal {
  SymbolicLink,
  ReparsePoint,  // Windows: a symbolic link, a junction or another redirecting entry
  NotRegularFile,
  TooLarge,
};

// size: what the file system reported, when the refusal comes from it (TooLarge).
Error refuseFile(FileRefusal why, const std::string& path, const FileWording& wording,
                 std::size_t maxBytes, std::optional<std::uintmax_t> size = std::nullopt);

// The signing key setting: every fix ends in creating the key again.
inline constexpr FileWording kKeySettingWording{
    "签名密钥设置", "请删除它，再运行 tavelo-key generate 重新生成签名密钥。",
    "不是本程序写的。请运行 tavelo-key generate --force 重新生成签名密钥。",
    "这样会保留原来的密钥和手机上的配对；只有仍然不行时，才创建新密钥（手机端需要重新配对）。"};

}  // namespace tavelo::platform
