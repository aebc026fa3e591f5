// Standard input in batches of lines: each batch holds every complete line that has arrived
// by the time its first one is in, so lines typed while the phone was slow travel together in
// one request instead of one request each.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tavelo::send {

class LineBatches {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Batch { kLines, kTimedOut, kEnded };

  explicit LineBatches(int fd) : fd_(fd) {}

  // Waits for at least one line, then takes every further line that is already there, each
  // with its line feed: the batches joined are the input byte for byte. A last line without
  // its line feed comes at the end of input. Waits until `until` at most (without it, as long
  // as it takes); kEnded once input is over and every line has been taken.
  Batch next(std::string& lines, std::optional<Clock::time_point> until = {});

 private:
  void takeCompleteLines(std::string& lines);
  void readSome();
  // False when `until` passed before input could be read.
  bool waitReadable(std::optional<Clock::time_point> until);

  int fd_;
  std::string buffer_;       // input after the last line feed taken
  std::size_t scanned_ = 0;  // bytes at the start of buffer_ known to hold no line feed
  bool ended_ = false;
};

}  // namespace tavelo::send
