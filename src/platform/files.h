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
// concurrent writers only ever see one whole content.
Error writeFileAtomic(const std::string& path, std::string_view data, unsigned mode = 0600);
// Like writeFileAtomic, but never replaces: when a file already stands at path (written by
// another process a moment earlier, say) it stays as it is and the result is false.
Result<bool> writeFileExclusive(const std::string& path, std::string_view data,
                                unsigned mode = 0600);
// The file's content, or nullopt when it or a folder on its path does not exist.
Result<std::optional<std::string>> readFileIfExists(const std::string& path);
// A private file of the user's, such as the signing key setting: read without following a
// symbolic link and without waiting on a FIFO. It must be a regular file of at most maxBytes;
// where the system has owners and modes (not on Windows, whose user profile guards it), it and
// its folder must belong to the user and be closed to group and others, as OpenSSH requires of
// its keys. Each refusal says how to put it right. nullopt when the file does not exist.
Result<std::optional<std::string>> readPrivateFileIfExists(const std::string& path,
                                                           std::size_t maxBytes);
// Removes the file; a missing file is no error.
Error removeFile(const std::string& path);

}  // namespace tavelo::platform
