// The X display the GTK tests run on, and the X tools (xdotool, xprop) they drive it with.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavelo::testing {

// Uses $DISPLAY when set; otherwise starts a private Xvfb (1920x1080, 24 bit) for the run and
// points DISPLAY at it. Without either the tests fail: they never skip.
class XDisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  pid_t xvfb_ = -1;
};

struct CommandResult {
  int exitCode = -1;
  std::string out;
};

// Runs a program found on PATH with the test's environment and waits for it to end.
CommandResult runCommand(const std::vector<std::string>& args);

}  // namespace tavelo::testing
