#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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

// A temporary file in path's folder holding the whole data, synced; its name goes to tmp.
Error writeTemporary(const std::string& path, std::string_view data, unsigned mode,
                     std::string& tmp) {
  tmp = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return errnoError("create", tmp, errno);
  auto abandon = [&](const char* op, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return errnoError(op, path, err);
  };
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return abandon("chmod", errno);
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
    ::unlink(tmp.c_str());
    return errnoError("close", path, err);
  }
  return {};
}

}  // namespace

Error writeFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  std::string tmp;
  if (auto err = writeTemporary(path, data, mode, tmp)) return err;
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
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

// The owner and mode rules for the file (or its folder), with the command that mends each.
Error checkOwnerAndMode(const struct stat& st, const std::string& path, const char* what,
                        const char* chmodMode) {
  if (st.st_uid != ::geteuid()) {
    return fail(std::string(what) + " " + path + " 属于另一个用户（uid " +
                std::to_string(st.st_uid) + "），拒绝使用。请删除它，再运行 tavelo-key generate " +
                "重新生成签名密钥。");
  }
  if ((st.st_mode & 077) != 0) {
    return fail(std::string(what) + " " + path + " 的权限 " + octalMode(st.st_mode) +
                " 让组或其他用户可以访问，拒绝使用。请运行 chmod " + chmodMode + " " + path +
                "，再把公钥与手机端核对；如果别人可能读过它，请运行 tavelo-key generate --force "
                "换一个密钥。");
  }
  return {};
}

}  // namespace

Result<std::optional<std::string>> readPrivateFileIfExists(const std::string& path,
                                                           std::size_t maxBytes) {
  // O_NONBLOCK: a FIFO put in the key's place must not hold the program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    if (errno == ELOOP) {
      return fail("签名密钥设置 " + path +
                  " 是符号链接，拒绝跟随。请删除它，再运行 tavelo-key generate 重新生成签名密钥。");
    }
    return errnoError("open", path, errno);
  }
  auto refuse = [fd](Error err) -> Result<std::optional<std::string>> {
    ::close(fd);
    return err;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(errnoError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) {
    return refuse(
        fail("签名密钥设置 " + path +
             " 不是普通文件，拒绝读取。请删除它，再运行 tavelo-key generate 重新生成签名密钥。"));
  }
  if (auto err = checkOwnerAndMode(st, path, "签名密钥设置", "600")) return refuse(err);
  const std::string folder = parentPath(path);
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) return refuse(errnoError("stat", folder, errno));
  if (auto err = checkOwnerAndMode(dir, folder, "签名密钥所在的文件夹", "700")) return refuse(err);
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    return refuse(
        fail("签名密钥设置 " + path + " 有 " + std::to_string(st.st_size) + " 字节，超过 " +
             std::to_string(maxBytes) +
             " 字节，不是本程序写的。请运行 tavelo-key generate --force 重新生成签名密钥。"));
  }
  std::string content;
  char buf[4096];
  while (content.size() <= maxBytes) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return refuse(errnoError("read", path, errno));
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (content.size() > maxBytes) {
    return fail("签名密钥设置 " + path + " 超过 " + std::to_string(maxBytes) +
                " 字节，不是本程序写的。请运行 tavelo-key generate --force 重新生成签名密钥。");
  }
  return std::optional<std::string>(std::move(content));
}

Error removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errnoError("remove", path, errno);
  return {};
}

}  // namespace tavelo::platform
