/*
 * Keeps one descriptor open across polls, so its file offset marks where the next read starts, and
 * holds an unfinished line in partial_.
 */
#include "log_tail.h"

#include <fcntl.h>
#include <unistd.h>

namespace tavelo::soak {

LogTail::~LogTail() {
  if (fd_ >= 0) ::close(fd_);
}

void LogTail::poll(const std::function<void(std::string_view line)>& onLine) {
  if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    for (auto eol = chunk.find('\n'); eol != std::string_view::npos; eol = chunk.find('\n')) {
      if (partial_.empty()) {
        // This view points into buf, so onLine must copy what it keeps.
        onLine(chunk.substr(0, eol));
      } else {
        // With "ab" held over and "c\nd" read, onLine gets "abc" and "d" waits.
        partial_.append(chunk.substr(0, eol));
        onLine(partial_);
        partial_.clear();
      }
      ++lines_;
      chunk.remove_prefix(eol + 1);
    }
    partial_.append(chunk);
  }
}

}  // namespace tavelo::soak
