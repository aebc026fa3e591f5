/*
 * Runs child processes whose standard streams are files, and collects their exit code and output.
 * runTool does a whole run in a temporary folder: it writes the input, calls spawnTool and
 * waitForExit, then reads both outputs and removes the folder. With files instead of pipes a child
 * never blocks on a reader, so the parent can read after the exit. A caller of spawnTool must pass
 * the process id to waitForExit, which also reaps the child.
 */
#include "support/run_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "support/temp_profile.h"

extern char** environ;

namespace tavelo::testing {

std::string makeTempDir(const std::string& prefix) {
  // mkdtemp replaces the six X in place, so it needs a writable string, which then holds the real
  // path.
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << tmpl;
    return {};
  }
  return tmpl;
}

pid_t spawnTool(const std::vector<std::string>& args, const std::string& stdoutPath,
                const std::string& stderrPath, const std::string& stdinPath) {
  if (args.empty()) {
    ADD_FAILURE() << "spawnTool needs a tool name";
    return -1;
  }
  const std::string program =
      args[0].starts_with("/") ? args[0] : std::string(TAVELO_TOOLS_DIR) + "/" + args[0];
  // These pointers borrow from program and args, which must stay alive and unchanged until
  // posix_spawn returns. The null pointer marks the end.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
    return -1;
  }
  return pid;
}

int waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pid_t done = 0;
  // With WNOHANG, 0 means still running and -1 an error, such as a process that is not a child of
  // this one. The child is asked before the clock, so an exit during the last sleep still counts.
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "process " << pid << " did not exit within " << timeout.count() << " ms";
    return -1;
  }
  if (done != pid) return -1;
  // A child ended by a signal has no exit code and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ToolResult runTool(const std::vector<std::string>& args, const std::string& stdinText) {
  ToolResult result;
  const std::string dir = makeTempDir("tavelo-tool");
  if (dir.empty()) return result;
  writeWholeFile(dir + "/in", stdinText);
  const pid_t pid = spawnTool(args, dir + "/out", dir + "/err", dir + "/in");
  if (pid > 0) {
    result.exitCode = waitForExit(pid, kToolHangGuard);
    result.out = readWholeFile(dir + "/out");
    result.err = readWholeFile(dir + "/err");
  }
  // The error code overload keeps a failed clean-up from throwing and losing the result.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return result;
}

}  // namespace tavelo::testing
