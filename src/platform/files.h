// Small file services with the permissions and atomicity the settings need.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo::platform {

// Creates the folder and every missing parent (mode applies where the platform honours it).
Error makeDirs(const std::string& path, unsigned mode = 0700);
// Writes a temporary file in the same folder and renames it into place, so readers and
// concurrent writers only ever see one whole content. Whatever stood at path is replaced, never
// written through: a symbolic link or a FIFO itself, an empty folder too (it holds nothing).
Error writeFileAtomic(const std::string& path, std::string_view data, unsigned mode = 0600);
// Like writeFileAtomic, but never replaces: when a file already stands at path (written by
// another process a moment earlier, say) it stays as it is and the result is false.
Result<bool> writeFileExclusive(const std::string& path, std::string_view data,
                                unsigned mode = 0600);
// Creates a new file at path holding data, open to the user alone: mode 0600 where the system
// has modes, on Windows an access list that grants the user and nobody else. Never replaces or
// writes through anything: when something stands at path already (a file, a link, a folder),
// it stays as it is and the result is false. A file that could not be written whole is removed.
Result<bool> writeNewPrivateFile(const std::string& path, std::string_view data);
// The file's content, or nullopt when it or a folder on its path does not exist. No limits:
// for files the user hands the program on purpose (a public key given on the command line).
Result<std::optional<std::string>> readFileIfExists(const std::string& path);

// How a refusal of readSmallFileIfExists names the file and says what puts it right:
//   "<name> <path> 是符号链接，拒绝跟随。<advice>"
//   "<name> <path> 不是普通文件，拒绝读取。<advice>"
//   "<name> <path> 有 N 字节，超过 MAX 字节，<tooLarge>"
struct FileWording {
  std::string_view name;      // what the user knows the file as
  std::string_view advice;    // for a link, a FIFO, a folder or a device in the file's place
  std::string_view tooLarge;  // follows the size: why that is not the program's file, and the fix
  // After the chmod or chown that would let the user read it again: what to do if that fails.
  std::string_view lastResort = {};
};
// A small file the program wrote for itself, where anything may have been put in its place:
// opened without following a symbolic link (on Windows, any reparse point) and without waiting
// on a FIFO or a device; only a regular file of at most maxBytes is read. nullopt when it or a
// folder on its path does not exist.
Result<std::optional<std::string>> readSmallFileIfExists(const std::string& path,
                                                         std::size_t maxBytes,
                                                         const FileWording& wording);
// readSmallFileIfExists for the signing key setting, in its words. Where the system has owners
// and modes (not on Windows, whose user profile guards it), the file and its folder must also
// belong to the user and be closed to group and others, as OpenSSH requires of its keys.
Result<std::optional<std::string>> readPrivateFileIfExists(const std::string& path,
                                                           std::size_t maxBytes);
// Closes an existing folder of the user's to group and others (0700) where the system has owners
// and modes, so that a private file stored in it is accepted when read back. A folder owned by
// another user is refused, saying what to do. Windows: nothing to do, the profile's ACLs apply.
Error makeFolderPrivate(const std::string& path);
// Removes the file; a missing file is no error.
Error removeFile(const std::string& path);

}  // namespace tavelo::platform
