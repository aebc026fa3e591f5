// Follows a line log that another process appends to, such as tavelo-device's --log: each poll
// hands over the lines completed since the last one, so a long log is read once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tavelo::soak {

class LogTail {
 public:
  explicit LogTail(std::string path) : path_(std::move(path)) {}
  ~LogTail();
  LogTail(const LogTail&) = delete;
  LogTail& operator=(const LogTail&) = delete;

  // Calls onLine for each line completed since the last poll, oldest first; a line still being
  // written waits for the next poll. A log not made yet has no lines.
  void poll(const std::function<void(std::string_view line)>& onLine);
  std::size_t lines() const { return lines_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::string partial_;
  std::size_t lines_ = 0;
};

}  // namespace tavelo::soak
