// Standard input in batches of lines: each batch holds every complete line that has arrived
// by the time its first one is in, so lines typed while the phone was slow travel together in
// one request instead of one request each.
#pragma once

#include <string>
#include <vector>

namespace tavelo::send {

class LineBatches {
 public:
  explicit LineBatches(int fd) : fd_(fd) {}

  // Waits for at least one line, then takes every further line that is already there. A last
  // line without its line feed comes at the end of input. False once input is over.
  bool next(std::vector<std::string>& lines);

 private:
  void takeCompleteLines(std::vector<std::string>& lines);
  void readSome();

  int fd_;
  std::string buffer_;  // input not yet split into lines
  bool ended_ = false;
};

}  // namespace tavelo::send
