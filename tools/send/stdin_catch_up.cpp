#include "stdin_catch_up.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "commands/outage.h"
#include "stdin_lines.h"
#include "stdin_mirror.h"

namespace tavelo::send {

namespace {

using Clock = LineBatches::Clock;

class CatchUp {
 public:
  CatchUp(std::string_view address, const std::function<void(const Error&)>& report)
      : mirror_(address), report_(report) {}

  AppendingMirror& mirror() { return mirror_; }
  // When the next attempt is due; none while the phone is not owed anything worth retrying.
  std::optional<Clock::time_point> due() const { return outage_.due(); }
  // Whether the phone may lack text for good: a command was refused in a way that waiting
  // does not mend, or went out without a reply. An outage that a later attempt closed is none.
  bool failed() const { return failed_; }

  void attempt() {
    const Clock::time_point started = Clock::now();
    SendOutcome outcome = mirror_.send();
    if (outcome.unanswered.failed()) fail(outcome.unanswered);
    const DeliveryResult& stopped = outcome.stopped;
    const Outage::Step step = outage_.after(stopped, started);
    if (!step.report) return;
    if (step.retry) {
      report_(stopped.error);  // the catch-up may still mend it
    } else {
      fail(stopped.error);  // not retried; the next line carries what the phone lacks
    }
  }

  void fail(const Error& error) {
    failed_ = true;
    report_(error);
  }

 private:
  AppendingMirror mirror_;
  std::function<void(const Error&)> report_;
  Outage outage_;
  bool failed_ = false;
};

}  // namespace

int mirrorStdin(int fd, std::string_view address, const std::function<void(const Error&)>& report) {
  CatchUp catchUp(address, report);
  LineBatches input(fd);
  std::string lines;
  for (;;) {
    const LineBatches::Batch batch = input.next(lines, catchUp.due());
    if (batch == LineBatches::Batch::kEnded) break;
    // Only the new lines travel; every line already waiting goes in the same request, so a
    // slow phone gets one request for all of them.
    if (batch == LineBatches::Batch::kLines) catchUp.mirror().append(lines);
    catchUp.attempt();  // a new line carries everything owed; a time-out is a retry falling due
  }

  // Input is over: the catch-up goes on for a while, its last attempt at the end at most.
  const Clock::time_point giveUpAt = Clock::now() + kCatchUpAfterInput;
  for (auto started = Clock::now(); catchUp.due() && started < giveUpAt;) {
    std::this_thread::sleep_until(std::min(*catchUp.due(), giveUpAt));
    started = Clock::now();
    catchUp.attempt();
  }
  if (catchUp.due()) {
    catchUp.fail(tavelo::fail("手机没有收到最后的 " +
                              std::to_string(catchUp.mirror().owedCodePoints()) + " 个字符。"));
  }
  return catchUp.failed() ? 1 : 0;
}

}  // namespace tavelo::send
