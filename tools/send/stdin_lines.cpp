#include "stdin_lines.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tavelo::send {

void LineBatches::takeCompleteLines(std::vector<std::string>& lines) {
  std::size_t start = 0;
  for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n', start)) {
    lines.push_back(buffer_.substr(start, end - start));
    start = end + 1;
  }
  buffer_.erase(0, start);
}

void LineBatches::readSome() {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    ended_ = true;  // the end of input, or input that can no longer be read
    return;
  }
}

bool LineBatches::next(std::vector<std::string>& lines) {
  lines.clear();
  for (;;) {
    takeCompleteLines(lines);
    if (!lines.empty()) {
      // What has arrived meanwhile goes along, without waiting for more.
      pollfd ready{fd_, POLLIN, 0};
      while (!ended_ && ::poll(&ready, 1, 0) > 0 && (ready.revents & (POLLIN | POLLHUP))) {
        readSome();
        takeCompleteLines(lines);
      }
    }
    if (ended_ && !buffer_.empty()) {
      lines.push_back(std::move(buffer_));
      buffer_.clear();
    }
    if (!lines.empty()) return true;
    if (ended_) return false;
    readSome();
  }
}

}  // namespace tavelo::send
