#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

Error removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errnoError("remove", path, errno);
  return {};
}

}  // namespace tavelo::platform
