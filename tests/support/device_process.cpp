/*
 * Runs tavelo-device as a child process and learns its ports by polling what it prints. Standard
 * output, standard error and the request log are files in one temporary directory, and the
 * accessors read them afresh on each call, so they show the state of that moment. A positive pid_
 * means a child that has not been reaped yet; whoever collects its exit status sets pid_ to -1, so
 * that no later call signals or waits for a process number the system may have given away again.
 */
#include "support/device_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <thread>

#include "platform/http.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

// Both prefixes end with the colon before the port, so the digits start right behind them. They
// have to match the device's own wording to the letter.
constexpr std::string_view kStartLine = "tavelo-device listening on http://127.0.0.1:";
constexpr std::string_view kControlLine = "tavelo-device control on http://127.0.0.1:";

// The port at the end of the first line that starts with prefix, 0 when there is none yet.
int portAfter(const std::string& out, std::string_view prefix) {
  for (std::size_t start = 0; start < out.size();) {
    const auto eol = out.find('\n', start);
    // A line without its line feed may be half written: "50" could still become "5050".
    if (eol == std::string::npos) return 0;
    if (std::string_view(out).substr(start).starts_with(prefix)) {
      int port = 0;
      std::from_chars(out.data() + start + prefix.size(), out.data() + eol, port);
      return port;
    }
    start = eol + 1;
  }
  return 0;
}

}  // namespace

// Each early return leaves port_ or a wanted controlPort_ at 0, which is what started() tests.
DeviceProcess::DeviceProcess(const std::string& publicKeyFile,
                             const std::vector<std::string>& extraArgs,
                             const std::string& program) {
  dir_ = makeTempDir("tavelo-device");
  if (dir_.empty()) return;
  std::vector<std::string> args = {program, "--listen", "127.0.0.1:0", "--log",
                                   dir_ + "/log.jsonl"};
  if (!publicKeyFile.empty()) {
    args.push_back("--public-key");
    args.push_back(publicKeyFile);
  }
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  wantControl_ = std::find(extraArgs.begin(), extraArgs.end(), "--control") != extraArgs.end();
  pid_ = spawnTool(args, dir_ + "/stdout", dir_ + "/stderr");
  if (pid_ <= 0) return;

  const auto deadline = std::chrono::steady_clock::now() + kToolHangGuard;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string out = output();
    const auto eol = out.find('\n');
    if (eol != std::string::npos) {
      if (out.starts_with(kStartLine)) {
        std::from_chars(out.data() + kStartLine.size(), out.data() + eol, port_);
      }
      if (port_ <= 0) {
        ADD_FAILURE() << "unexpected first line of tavelo-device: " << out;
        return;
      }
      if (!wantControl_) return;
      // The control line may come later than the start line; until it does, this gives 0 and the
      // loop reads the output again.
      controlPort_ = portAfter(out, kControlLine);
      if (controlPort_ > 0) return;
    }
    int status = 0;
    // With WNOHANG this returns 0 at once while the child runs, so a device that dies early is
    // reported without waiting for the deadline.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      ADD_FAILURE() << "tavelo-device exited with " << exitCode_ << ": " << errorOutput();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // pid_ stays set here, so the destructor still stops the silent device.
  ADD_FAILURE() << "tavelo-device printed no start line within "
                << std::chrono::duration_cast<std::chrono::seconds>(kToolHangGuard).count()
                << " s: " << errorOutput();
}

DeviceProcess::~DeviceProcess() {
  // Stopping comes first, because the device writes into this directory and stop() quotes its
  // error output from there.
  stop();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string DeviceProcess::address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string DeviceProcess::controlAddress() const {
  return "127.0.0.1:" + std::to_string(controlPort_);
}

std::string DeviceProcess::url(std::string_view path) const {
  return "http://" + address() + std::string(path);
}

std::vector<nlohmann::json> DeviceProcess::logEntries() const {
  std::vector<nlohmann::json> entries;
  const std::string log = readWholeFile(dir_ + "/log.jsonl");
  std::size_t start = 0;
  // Only whole lines: the device may be writing the next one right now.
  for (auto eol = log.find('\n'); eol != std::string::npos; eol = log.find('\n', start)) {
    // The false makes bad JSON a discarded value instead of an exception, so one broken line fails
    // the test while the rest are still returned.
    auto entry = nlohmann::json::parse(log.substr(start, eol - start), nullptr, false);
    if (entry.is_discarded()) {
      ADD_FAILURE() << "unreadable log line: " << log.substr(start, eol - start);
    } else {
      entries.push_back(std::move(entry));
    }
    start = eol + 1;
  }
  return entries;
}

std::string DeviceProcess::text() const {
  const auto entries = logEntries();
  // Entries of requests that changed nothing leave the text out.
  const auto last = std::find_if(entries.rbegin(), entries.rend(),
                                 [](const nlohmann::json& e) { return e.contains("text"); });
  return last == entries.rend() ? "" : last->value("text", "");
}

bool DeviceProcess::waitForLogEntries(std::size_t n, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The log is checked before the clock, so entries already there count even with a timeout of
  // zero.
  while (logEntries().size() < n) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string DeviceProcess::output() const {
  return readWholeFile(dir_ + "/stdout");
}
std::string DeviceProcess::errorOutput() const {
  return readWholeFile(dir_ + "/stderr");
}

// Adds no test failure itself, so a test can examine a refusal; setFault turns both a failed
// request and a status other than 200 into failures.
Result<platform::HttpReply> DeviceProcess::postFault(const std::string& mode) {
  return platform::httpRequest(
      {.method = "POST",
       .url = "http://127.0.0.1:" + std::to_string(controlPort_) + "/fault",
       .contentType = "text/plain",
       .body = mode,
       .timeoutMs = 30000,
       .maxErrorBody = 1024});
}

bool DeviceProcess::setFault(const std::string& mode) {
  auto reply = postFault(mode);
  if (!reply.ok()) {
    ADD_FAILURE() << "fault switch: " << reply.error().message() << "\n" << state();
    return false;
  }
  if (reply->status != 200) {
    ADD_FAILURE() << "fault switch refused " << mode << ": " << reply->statusText << " "
                  << reply->body;
    return false;
  }
  return true;
}

bool DeviceProcess::reapIfEnded() {
  int status = 0;
  // The system hands out an exit status only once, so it is kept in exitCode_ and endedBy_. A
  // child killed by signal 11 gives -1 and " by signal 11"; the leading space joins it to the
  // sentence in state().
  if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  pid_ = -1;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  endedBy_ = WIFSIGNALED(status) ? " by signal " + std::to_string(WTERMSIG(status))
                                 : " with exit code " + std::to_string(exitCode_);
  return true;
}

std::string DeviceProcess::state() {
  (void)reapIfEnded();
  const std::string how = pid_ > 0 ? "tavelo-device is running" : "tavelo-device ended" + endedBy_;
  return how + "; its error output:\n" + errorOutput();
}

int DeviceProcess::stop() {
  // A second call, or one after a failed start, ends here with the stored code.
  if (pid_ <= 0) return exitCode_;
  // A device that ended on its own (a crash, a sanitizer's report) fails the test using it.
  if (reapIfEnded()) {
    ADD_FAILURE() << "before the test stopped it, " << state();
    return exitCode_;
  }
  ::kill(pid_, SIGTERM);
  // Reached only by a device that was still running just before the signal, so the code collected
  // here is its answer to SIGTERM, and anything but 0 fails the test.
  exitCode_ = waitForExit(pid_, kToolHangGuard);
  pid_ = -1;
  if (exitCode_ != 0) {
    ADD_FAILURE() << "tavelo-device stopped with exit code " << exitCode_ << "; its error output:\n"
                  << errorOutput();
  }
  return exitCode_;
}

}  // namespace tavelo::testing
