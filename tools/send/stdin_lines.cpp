#include "stdin_lines.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace tavelo::send {

void LineBatches::takeCompleteLines(std::string& lines) {
  // A long line arrives in many reads: each read is searched once, not the whole line again.
  const auto last = std::string_view(buffer_).substr(scanned_).rfind('\n');
  if (last == std::string_view::npos) {
    scanned_ = buffer_.size();
    return;
  }
  const std::size_t end = scanned_ + last + 1;
  lines.append(buffer_, 0, end);
  buffer_.erase(0, end);
  scanned_ = buffer_.size();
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

bool LineBatches::waitReadable(std::optional<Clock::time_point> until) {
  for (;;) {
    int timeoutMs = -1;
    if (until) {
      const auto left = *until - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      // Rounded up, so that a time-out means the moment has come.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      timeoutMs = static_cast<int>(std::min<long long>(ms, 60'000));
    }
    pollfd ready{fd_, POLLIN, 0};
    const int n = ::poll(&ready, 1, timeoutMs);
    if (n > 0) return true;                    // readable, closed or broken: read() tells which
    if (n < 0 && errno != EINTR) return true;  // let read() meet the same trouble and end
  }
}

LineBatches::Batch LineBatches::next(std::string& lines, std::optional<Clock::time_point> until) {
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
      lines += buffer_;
      buffer_.clear();
      scanned_ = 0;
    }
    if (!lines.empty()) return Batch::kLines;
    if (ended_) return Batch::kEnded;
    if (!waitReadable(until)) return Batch::kTimedOut;
    readSome();
  }
}

}  // namespace tavelo::send
