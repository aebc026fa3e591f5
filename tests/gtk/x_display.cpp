#include "x_display.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace tavelo::testing {
namespace {

std::vector<char*> argvOf(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Reads fd until end of file or until the deadline.
std::string readAll(int fd, std::chrono::steady_clock::time_point deadline, bool untilNewline) {
  std::string out;
  char buf[4096];
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  while (std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, n);
      if (untilNewline && out.find('\n') != std::string::npos) break;
    } else if (n == 0) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return out;
}

}  // namespace

CommandResult runCommand(const std::vector<std::string>& args) {
  CommandResult result;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid = -1;
  auto argv = argvOf(args);
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    ADD_FAILURE() << "cannot start " << args[0] << ": " << std::strerror(rc);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  result.out = readAll(pipeFds[0], deadline, false);
  ::close(pipeFds[0]);
  int status = 0;
  if (std::chrono::steady_clock::now() >= deadline) {
    ::kill(pid, SIGKILL);
    ADD_FAILURE() << args[0] << " did not finish within 30 s";
  }
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

void XDisplayEnvironment::SetUp() {
  if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
    return;
  }
  // -displayfd: Xvfb picks a free display number and writes it to the pipe once it listens.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  auto argv =
      argvOf({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
  const int rc = ::posix_spawnp(&xvfb_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  ASSERT_EQ(rc, 0) << "no DISPLAY and Xvfb cannot be started: " << std::strerror(rc);
  const std::string number =
      readAll(pipeFds[0], std::chrono::steady_clock::now() + std::chrono::seconds(10), true);
  ::close(pipeFds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb reported no display within 10 s";
  // Appended, not ":" + std::string: at -O3 GCC 12 reports a false -Wrestrict inside the
  // inlined operator+.
  std::string display = ":";
  display.append(number, 0, number.find('\n'));
  ::setenv("DISPLAY", display.c_str(), 1);
}

void XDisplayEnvironment::TearDown() {
  if (xvfb_ <= 0) return;
  ::kill(xvfb_, SIGTERM);
  ::waitpid(xvfb_, nullptr, 0);
  ::unsetenv("DISPLAY");
}

}  // namespace tavelo::testing
