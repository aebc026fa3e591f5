#include "window/ready_file.h"

#include <chrono>
#include <string>

#include "platform/environment.h"
#include "platform/files.h"

namespace tavelo {

void markWindowReady() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string path = platform::environmentVariable("TAVELO_TEST_READY_FILE");
  if (path.empty()) return;
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // Nobody to tell when it cannot be written: whoever waits for it sees it missing.
  (void)platform::writeFileAtomic(path, std::to_string(now.count()) + "\n");
}

}  // namespace tavelo
