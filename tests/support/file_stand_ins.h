// What may stand where a small settings file of the program belongs, for tests of its reader
// and of the next save over it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tavelo::testing {

struct FileStandIn {
  const char* name;
  const char* refusal;  // a part of the reader's refusal
  // Puts it at path. Where a reader that follows links or ignores sizes would find text, it
  // finds content, so such a reader shows itself by what it reads.
  std::function<void(const std::string& path, const std::string& content)> put;
};

// A symbolic link to /dev/zero, a FIFO, a file of more than 4096 bytes, an empty folder and a
// symbolic link to a regular file (beside path, "<path>.target").
const std::vector<FileStandIn>& fileStandIns();

}  // namespace tavelo::testing
