// Runs the real command-line tools from the build tree as child processes, with the test's
// current environment (so a TempProfile applies to them).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tavelo::testing {

// How long a test waits before it calls a tool or a wait hung: no bound on how slow a loaded
// machine may be, only a stop for a run that will never end.
inline constexpr std::chrono::milliseconds kToolHangGuard = std::chrono::minutes(5);

struct ToolResult {
  int exitCode = -1;  // -1 when the tool did not exit normally
  std::string out;
  std::string err;
};

// args[0] names a tool in TAVELO_TOOLS_DIR ("tavelo-key"), or is a program's absolute path;
// stdinText is its whole input.
// A tool still running after kToolHangGuard is killed and reported as a test failure.
ToolResult runTool(const std::vector<std::string>& args, const std::string& stdinText = "");

// Starts a tool without waiting: standard input from /dev/null, output to the two files.
// Returns the process id, or -1 (with a test failure added) when it cannot start.
pid_t spawnTool(const std::vector<std::string>& args, const std::string& stdoutPath,
                const std::string& stderrPath, const std::string& stdinPath = "/dev/null");

// Waits for the process to exit and returns its exit code, -1 when it did not exit normally.
// After timeout it is killed and a test failure is added.
int waitForExit(pid_t pid, std::chrono::milliseconds timeout);

// A new empty folder under the system's temporary folder.
std::string makeTempDir(const std::string& prefix);

}  // namespace tavelo::testing
