/*
 * Writes the data in one pass through a stdio stream and keeps the errno of the first step that
 * failed, so a later close cannot replace the cause.
 */
#include "output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavelo::keytool {
namespace {

Error cannotWrite(const std::string& path, int cause) {
  return fail("无法写入 " + path + "：" + (cause != 0 ? std::strerror(cause) : "写入出错"));
}

}  // namespace

Error writeOutputFile(const std::string& path, std::string_view data) {
  errno = 0;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return cannotWrite(path, errno);
  struct stat st {};
  // Must be asked while the stream is open; if fstat fails this stays false and a failed write
  // removes nothing.
  const bool regular = ::fstat(fileno(out), &st) == 0 && S_ISREG(st.st_mode);

  errno = 0;
  bool failed = false;
  int cause = 0;
  if (std::fwrite(data.data(), 1, data.size(), out) != data.size() || std::fflush(out) != 0) {
    failed = true;
    cause = errno;
  }
  errno = 0;
  // Runs even after a failed write, to release the stream.
  if (std::fclose(out) != 0 && !failed) {
    failed = true;
    cause = errno;
  }
  if (!failed) return {};
  if (regular) std::remove(path.c_str());
  return cannotWrite(path, cause);
}

}  // namespace tavelo::keytool
