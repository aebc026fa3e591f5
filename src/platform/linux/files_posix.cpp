#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/common/file_refusal.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tavelo::platform {
namespace {

Error errnoError(const char* op, const std::string& path, int err) {
  return fail(std::string(op) + " " + path + ": " + std::strerror(err));
}

}  // namespace

Error makeDirs(const std::string& path, unsigned mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail("mkdir " + path + ": not a directory");
  }
  const std::string parent = parentPath(path);
  if (parent != path && parent != "." && parent != "/") {
    if (auto err = makeDirs(parent, mode)) return err;
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
    return errnoError("mkdir", path, errno);
  }
  return {};
}

namespace {

// Sets fd's mode, writes the whole data, syncs and closes it. On a failure the file named
// `created` is removed again; the error names `path`, the file the caller is making.
Error fillAndClose(int fd, const std::string& created, const std::string& path,
                   std::string_view data, mode_t mode) {
  auto abandon = [&](const char* op, int err) {
    ::close(fd);
    ::unlink(created.c_str());
    return errnoError(op, path, err);
  };
  if (::fchmod(fd, mode) != 0) return abandon("chmod", errno);
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("write", errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return abandon("sync", errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(created.c_str());
    return errnoError("close", path, err);
  }
  return {};
}

// A temporary file in path's folder holding the whole data, synced; its name goes to tmp.
Error writeTemporary(const std::string& path, std::string_view data, unsigned mode,
                     std::string& tmp) {
  tmp = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return errnoError("create", tmp, errno);
  return fillAndClose(fd, tmp, path, data, static_cast<mode_t>(mode));
}

}  // namespace

Error writeFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  std::string tmp;
  if (auto err = writeTemporary(path, data, mode, tmp)) return err;
  int renamed = ::rename(tmp.c_str(), path.c_str());
  // A folder in the file's place is taken away only when empty: nothing of anyone's is lost.
  if (renamed != 0 && errno == EISDIR && ::rmdir(path.c_str()) == 0) {
    renamed = ::rename(tmp.c_str(), path.c_str());
  }
  if (renamed != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return errnoError("rename", path, err);
  }
  return {};
}

Result<bool> writeFileExclusive(const std::string& path, std::string_view data, unsigned mode) {
  std::string tmp;
  if (auto err = writeTemporary(path, data, mode, tmp)) return err;
  // link() fails with EEXIST instead of replacing, and the name appears with its whole content.
  const int linked = ::link(tmp.c_str(), path.c_str());
  const int err = errno;
  ::unlink(tmp.c_str());
  if (linked == 0) return true;
  if (err == EEXIST) return false;
  return errnoError("link", path, err);
}

Result<bool> writeNewPrivateFile(const std::string& path, std::string_view data) {
  // O_EXCL refuses whatever stands at path, a symbolic link too, even one that points nowhere.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return errnoError("create", path, errno);
  }
  // The umask may have taken bits away, never added any: set exactly 0600.
  if (auto err = fillAndClose(fd, path, path, data, 0600)) return err;
  return true;
}

Result<std::optional<std::string>> readFileIfExists(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return errnoError("open", path, errno);
  }
  std::string content;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return errnoError("read", path, err);
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(content));
}

namespace {

std::string octalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The account this program runs as, by name where it has one, for a chown that gives a file
// back to its user.
std::string currentUser() {
  const uid_t uid = ::geteuid();
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && *found->pw_name != '\0') {
    return found->pw_name;
  }
  return std::to_string(uid);
}

std::string chownCommand(const std::string& path) {
  return "sudo chown " + currentUser() + " " + path;
}

// The owner and mode rules for the file (or its folder), with the command that mends each.
Error checkOwnerAndMode(const struct stat& st, uid_t me, const std::string& path, const char* what,
                        const char* chmodMode) {
  if (st.st_uid != me) {
    return fail(std::string(what) + " " + path + " 属于另一个用户（uid " +
                std::to_string(st.st_uid) + "），拒绝使用。如果它是你的（例如曾用 sudo " +
                "运行过 tavelo-key），请运行 " + chownCommand(path) + " 把它交还给你，" +
                "这样会保留原来的密钥和手机上的配对；否则请删除它，再创建新密钥（手机端需要" +
                "重新配对）。");
  }
  if ((st.st_mode & 077) != 0) {
    return fail(std::string(what) + " " + path + " 的权限 " + octalMode(st.st_mode) +
                " 让组或其他用户可以访问，拒绝使用。请运行 chmod " + chmodMode + " " + path +
                "，再把公钥与手机端核对；如果别人可能读过它，请运行 tavelo-key generate --force "
                "换一个密钥。");
  }
  return {};
}

// A file that stands there but may not be read: the chmod (or chown) that lets its user read
// it again, which keeps its content, for the file or for the folder that shuts it away.
Error permissionAdvice(const std::string& path, const FileWording& wording) {
  const std::string folder = parentPath(path);
  const bool folderShut = ::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0;
  const std::string& target = folderShut ? folder : path;
  struct stat st {};
  const bool othersOwn = ::stat(target.c_str(), &st) == 0 && st.st_uid != ::geteuid();
  std::string text = std::string(wording.name) + " " + path;
  text += folderShut ? " 所在的文件夹 " + folder + " 不让你进入，无法读取。"
                     : std::string(" 不让你读取，无法使用。");
  text += "请运行 ";
  if (othersOwn) text += chownCommand(target) + "，再运行 ";
  text += std::string(folderShut ? "chmod 700 " : "chmod 600 ") + target + "。";
  text += wording.lastResort;
  return fail(std::move(text));
}

// A file opened for a bounded read, closed when it goes; fd is -1 when the file does not exist.
struct OpenedFile {
  int fd = -1;
  struct stat st {};
  OpenedFile() = default;
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  ~OpenedFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens path as a regular file: a symbolic link is not followed (O_NOFOLLOW) and a FIFO does
// not hold the program (O_NONBLOCK); anything but a regular file is refused.
Error openRegularFile(const std::string& path, const FileWording& wording, std::size_t maxBytes,
                      OpenedFile& file) {
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (file.fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return {};
    if (err == ELOOP) return refuseFile(FileRefusal::SymbolicLink, path, wording, maxBytes);
    // A socket in the file's place cannot be opened (ENXIO).
    if (err == ENXIO) return refuseFile(FileRefusal::NotRegularFile, path, wording, maxBytes);
    if (err == EACCES) return permissionAdvice(path, wording);
    return errnoError("open", path, err);
  }
  if (::fstat(file.fd, &file.st) != 0) return errnoError("stat", path, errno);
  if (!S_ISREG(file.st.st_mode)) {
    return refuseFile(FileRefusal::NotRegularFile, path, wording, maxBytes);
  }
  return {};
}

// The opened file's content, refused when it holds more than maxBytes, also when it grows
// while it is read.
Result<std::optional<std::string>> readAtMost(const OpenedFile& file, const std::string& path,
                                              std::size_t maxBytes, const FileWording& wording) {
  if (static_cast<std::uintmax_t>(file.st.st_size) > maxBytes) {
    return refuseFile(FileRefusal::TooLarge, path, wording, maxBytes,
                      static_cast<std::uintmax_t>(file.st.st_size));
  }
  // Read straight into the result (no copy of a key's bytes left on the stack), and stop once
  // the size the file had when opened is in: the read that would see its end is spared.
  const auto expected = static_cast<std::size_t>(file.st.st_size);
  std::string content(std::min(expected, maxBytes) + 1, '\0');
  std::size_t got = 0;
  while (got <= maxBytes) {
    if (got == content.size()) content.resize(std::min(maxBytes + 1, 2 * content.size()), '\0');
    const ssize_t n = ::read(file.fd, content.data() + got, content.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      crypto::wipe(content);
      return errnoError("read", path, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got == expected && got < content.size()) break;
  }
  content.resize(got);
  if (content.size() > maxBytes) return refuseFile(FileRefusal::TooLarge, path, wording, maxBytes);
  return std::optional<std::string>(std::move(content));
}

}  // namespace

Result<std::optional<std::string>> readSmallFileIfExists(const std::string& path,
                                                         std::size_t maxBytes,
                                                         const FileWording& wording) {
  OpenedFile file;
  if (auto err = openRegularFile(path, wording, maxBytes, file)) return err;
  if (file.fd < 0) return std::optional<std::string>();
  return readAtMost(file, path, maxBytes, wording);
}

Result<std::optional<std::string>> readPrivateFileIfExists(const std::string& path,
                                                           std::size_t maxBytes) {
  OpenedFile file;
  if (auto err = openRegularFile(path, kKeySettingWording, maxBytes, file)) return err;
  if (file.fd < 0) return std::optional<std::string>();
  const uid_t me = ::geteuid();
  if (auto err = checkOwnerAndMode(file.st, me, path, "签名密钥设置", "600")) return err;
  const std::string folder = parentPath(path);
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) return errnoError("stat", folder, errno);
  if (auto err = checkOwnerAndMode(dir, me, folder, "签名密钥所在的文件夹", "700")) return err;
  return readAtMost(file, path, maxBytes, kKeySettingWording);
}

Error makeFolderPrivate(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errnoError("open", path, errno);
  struct stat st {};
  Error result;
  if (::fstat(fd, &st) != 0) {
    result = errnoError("stat", path, errno);
  } else if (st.st_uid != ::geteuid()) {
    // Its owner could read or swap what is stored in it: ask for a folder of the user's own.
    result = fail("文件夹 " + path + " 属于另一个用户（uid " + std::to_string(st.st_uid) +
                  "），不能在里面存放只给你自己用的文件。请删除这个文件夹（可能需要管理员权限），"
                  "或请管理员运行 chown 把它交给你，然后再试一次。");
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    const int err = errno;
    result = fail("无法把文件夹 " + path + " 的权限 " + octalMode(st.st_mode) +
                  " 改为只有你能访问（chmod 700）：" + std::strerror(err) +
                  "。请自己运行 chmod 700 " + path + "，然后再试一次。");
  }
  ::close(fd);
  return result;
}

Error removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errnoError("remove", path, errno);
  return {};
}

}  // namespace tavelo::platform
