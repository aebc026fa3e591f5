// Standard input in batches of lines: each batch holds every complete line that has arrived
// by the time its first one is in, so lines typed while the phone was slow travel together in
// one request instead of one request each.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tavelo::send {

class LineBatches {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Batch { kLines, kTimedOut, kEnded };

  explicit LineBatches(int fd) : fd_(fd) {}

  // Waits for at least one line, then takes every further line that is already there. A last
  // line without its line feed comes at the end of input. Waits until `until` at most (without
  // it, as long as it takes); kEnded once input is over and every line has been taken.
  Batch next(std::vector<std::string>& lines, std::optional<Clock::time_point> until = {});

 private:
  void takeCompleteLines(std::vector<std::string>& lines);
  void readSome();
  // False when `until` passed before input could be read.
  bool waitReadable(std::optional<Clock::time_point> until);

  int fd_;
  std::string buffer_;       // input not yet split into lines
  std::size_t scanned_ = 0;  // bytes at the start of buffer_ known to hold no line feed
  bool ended_ = false;
};

}  // namespace tavelo::send
