#include "commands/page_message_queue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/outage.h"
#include "commands/page_actions.h"
#include "commands/text_mirror.h"
#include "core/text/utf8.h"
#include "devicelink/endpoint.h"
#include "devicelink/failure_text.h"

namespace tavelo {

std::string waitedTooLongLine() {
  return "命令等待超过 " + std::to_string(kLongestCommandWait.count()) + " 秒，未发送到手机";
}

std::string queueFullLine() {
  return "等待发送的命令太多（" + std::to_string(kMaxWaitingCommands) + " 个或 " +
         std::to_string(kMaxWaitingTextMiB) +
         " MiB），这条命令没有发送到手机。请等手机恢复连接后再试。";
}
namespace {

using Clock = std::chrono::steady_clock;

enum class Kind {
  kSaveAddress,
  kRealtime,
  kCommand,  // any other command for the phone
  kOther,    // a message the dispatcher refuses: its error is shown in its turn
  kForget,   // not the page's: what the phones were sent is forgotten here, in order
};

struct Pending {
  std::optional<UiAction> action;
  Error decodeError;
  Kind kind = Kind::kOther;
  std::string phone;  // the address's deviceKey; device commands only
  Clock::time_point posted;
  std::size_t bytes = 0;

  bool isDeviceCommand() const { return kind == Kind::kRealtime || kind == Kind::kCommand; }
};

Pending classify(std::string_view message) {
  Pending p;
  p.posted = Clock::now();
  p.bytes = message.size();
  auto decoded = decodeUiAction(message);
  if (!decoded.ok()) {
    p.decodeError = decoded.error();
    return p;
  }
  p.action = std::move(*decoded);
  const PageAction* action = findPageAction(p.action->action);
  if (!action) return p;  // unknown: the dispatcher words its failure in its turn
  switch (action->queue) {
    case QueueTreatment::saveAddress:
      p.kind = Kind::kSaveAddress;
      break;
    case QueueTreatment::mergedAndRetried:
      p.kind = Kind::kRealtime;
      p.phone = deviceKey(p.action->ip);
      break;
    case QueueTreatment::inTurn:
      p.kind = Kind::kCommand;
      p.phone = deviceKey(p.action->ip);
      break;
  }
  return p;
}

// One phone that has not got the page's latest realtime text.
struct CatchUp {
  std::string address;  // as the page wrote it last, which a failure names
  std::string text;
  Outage outage;
};

}  // namespace

struct PageMessageQueue::State {
  Runner run;
  FailureReport onFailure;
  RetryingChanged onRetrying;
  Accepted onAccepted;
  QueueLimits limits;

  std::mutex mu;  // guards the fields below; never held while a message runs
  std::condition_variable wake;
  std::deque<Pending> pending;
  std::size_t pendingCommands = 0;  // every waiting message but saveIP (and forgetting)
  std::size_t pendingBytes = 0;
  bool closed = false;
  bool workerStarted = false;

  // The worker's own: read and written only on the worker thread. Keyed by deviceKey.
  std::map<std::string, CatchUp> catchUps;
  CatchUpState stateShown = kNotRetrying;
  // Why the latest attempt that will be tried again failed.
  CatchUpState latestCause = kRetryingUnreachable;

  // Held while a failure or a change of the retrying state is reported, so that once close()
  // returns none is under way.
  std::mutex reportMu;
  bool reporting = true;

  void report(const Error& error) {
    std::lock_guard lock(reportMu);
    if (reporting) onFailure(error);
  }

  void noteRetrying() {
    const CatchUpState state = catchUps.empty() ? kNotRetrying : latestCause;
    if (state == stateShown) return;
    stateShown = state;
    std::lock_guard lock(reportMu);
    if (reporting && onRetrying) onRetrying(state);
  }

  // A device command's outcome: the phone accepting one is news, whatever address it went to.
  void noteOutcome(const DeliveryResult& result) {
    if (!result.accepted()) return;
    std::lock_guard lock(reportMu);
    if (reporting && onAccepted) onAccepted();
  }

  // Both under mu.
  static bool counts(const Pending& p) {
    return p.kind != Kind::kSaveAddress && p.kind != Kind::kForget;
  }
  void take(const Pending& p) {
    if (counts(p)) ++pendingCommands;
    pendingBytes += p.bytes;
  }
  void untake(const Pending& p) {
    if (counts(p)) --pendingCommands;
    pendingBytes -= p.bytes;
  }
  bool full(const Pending& next) const {
    return pendingCommands >= limits.maxCommands || pendingBytes + next.bytes > limits.maxTextBytes;
  }

  DeliveryResult runGuarded(const UiAction& action) {
    try {
      return run(action);
    } catch (const std::exception& e) {
      return DeliveryResult::notSent(fail(e.what()));
    }
  }

  // The outcome of sending the realtime `change` to `phone`: after a failure that may pass its
  // text is tried again later, at the pace of the phone's outage; anything else ends the
  // phone's catch-up.
  Outage::Step afterRealtime(const std::string& phone, const UiAction& change,
                             Clock::time_point started, const DeliveryResult& result) {
    const auto it =
        catchUps.try_emplace(phone, CatchUp{{}, {}, Outage(limits.firstRetry, limits.longestRetry)})
            .first;
    CatchUp& c = it->second;
    const Outage::Step step = c.outage.after(result, started);
    if (step.retry) {
      latestCause = result.nothingSent() ? kRetryingUnreachable : kRetryingBusy;
      c.address = change.ip;
      c.text = change.text;
    } else {
      catchUps.erase(it);
    }
    return step;
  }

  // One attempt of a phone's catch-up, now. Returns the attempt's outcome. A failure that will
  // not pass ends the catch-up and is reported unless it may have reached the phone.
  DeliveryResult attemptCatchUp(const std::string& phone) {
    const Clock::time_point started = Clock::now();
    const CatchUp& c = catchUps[phone];
    const UiAction action{"realtime", c.address, c.text};
    DeliveryResult result = runGuarded(action);
    noteOutcome(result);
    if (afterRealtime(phone, action, started, result).report && !result.mayHaveArrived()) {
      report(result.error);
    }
    noteRetrying();
    return result;
  }

  // Nothing was sent to `phone`: the device commands waiting for it now fail with the same
  // reason instead of reaching the phone late; a waiting realtime change becomes the catch-up.
  void failWaitingFor(const std::string& phone, const DeliveryResult& cause,
                      Clock::time_point started) {
    std::size_t failed = 0;
    std::optional<UiAction> latest;
    {
      std::lock_guard lock(mu);
      std::erase_if(pending, [&](const Pending& p) {
        if (!p.isDeviceCommand() || p.phone != phone) return false;
        if (p.kind == Kind::kRealtime) {
          latest = *p.action;
        } else {
          ++failed;
        }
        untake(p);
        return true;
      });
    }
    if (latest) (void)afterRealtime(phone, *latest, started, cause);  // the caller reports cause
    for (std::size_t i = 0; i < failed; ++i) report(cause.error);
    noteRetrying();
  }

  void handle(Pending& next) {
    if (next.kind == Kind::kForget) {
      // The page that typed the texts is gone: a catch-up would send its old text after what
      // the phone has.
      forgetRealtimeTexts();
      catchUps.clear();
      noteRetrying();
      return;
    }
    if (!next.action) {
      report(next.decodeError);
      return;
    }
    const UiAction& action = *next.action;
    if (!next.isDeviceCommand()) {
      DeliveryResult result = runGuarded(action);
      // The page moved to another phone: the old one's catch-up ends.
      if (next.kind == Kind::kSaveAddress) {
        const std::string saved = deviceKey(action.ip);
        std::erase_if(catchUps, [&](const auto& entry) { return entry.first != saved; });
        noteRetrying();
      }
      if (result.failed()) report(result.error);
      return;
    }

    const bool outage = catchUps.contains(next.phone);
    if (outage && next.kind == Kind::kCommand) {
      // What the phone lacks goes first; if it cannot, neither can this command.
      const Clock::time_point started = Clock::now();
      DeliveryResult caughtUp = attemptCatchUp(next.phone);
      if (caughtUp.nothingSent()) {
        report(caughtUp.error);
        failWaitingFor(next.phone, caughtUp, started);
        return;
      }
    }
    // A realtime change carries the page's whole text: sent late, it still leaves the phone
    // with exactly that text, so it never expires.
    if (next.kind == Kind::kCommand && Clock::now() - next.posted > limits.longestWait) {
      report(fail(waitedTooLongLine(), ErrorKind::CommandExpired));
      return;
    }

    const Clock::time_point started = Clock::now();
    DeliveryResult result = runGuarded(action);
    noteOutcome(result);
    if (next.kind == Kind::kRealtime) {
      // The outage's first failure is shown; the changes typed during it are not.
      if (afterRealtime(next.phone, action, started, result).report) report(result.error);
      noteRetrying();
    } else if (result.failed()) {
      report(result.error);
    }
    if (result.nothingSent()) failWaitingFor(next.phone, result, started);
  }

  // The earliest catch-up that is due, if any; else when the next one is due.
  std::optional<std::string> dueCatchUp(Clock::time_point& nextDue) const {
    nextDue = Clock::time_point::max();
    const CatchUp* earliest = nullptr;
    const std::string* phone = nullptr;
    for (const auto& [key, c] : catchUps) {
      if (!earliest || c.outage.due() < earliest->outage.due()) {
        earliest = &c;
        phone = &key;
      }
    }
    if (!earliest) return std::nullopt;
    if (*earliest->outage.due() <= Clock::now()) return *phone;
    nextDue = *earliest->outage.due();
    return std::nullopt;
  }

  // Under mu: the worker, once.
  static Error startWorker(const std::shared_ptr<State>& self) {
    if (self->workerStarted) return {};
    try {
      std::thread(&State::work, self).detach();
    } catch (const std::system_error& e) {
      return fail(std::string("无法处理页面消息: ") + e.what());
    }
    self->workerStarted = true;
    return {};
  }

  // The worker owns a reference, so the state outlives the queue while a message runs.
  static void work(const std::shared_ptr<State>& self) {
    for (;;) {
      std::optional<Pending> next;
      std::optional<std::string> catchUp;
      {
        std::unique_lock lock(self->mu);
        for (;;) {
          if (self->closed) return;
          if (!self->pending.empty()) break;
          // A catch-up runs only while no page message waits.
          Clock::time_point nextDue;
          catchUp = self->dueCatchUp(nextDue);
          if (catchUp) break;
          if (nextDue == Clock::time_point::max()) {
            self->wake.wait(lock);
          } else {
            self->wake.wait_until(lock, nextDue);
          }
        }
        if (!catchUp) {
          next = std::move(self->pending.front());
          self->pending.pop_front();
          self->untake(*next);
        }
      }
      if (next) {
        self->handle(*next);
      } else {
        (void)self->attemptCatchUp(*catchUp);
      }
    }
  }
};

PageMessageQueue::PageMessageQueue(Runner run, FailureReport onFailure, RetryingChanged onRetrying,
                                   QueueLimits limits, Accepted onAccepted)
    : state_(std::make_shared<State>()) {
  state_->run = std::move(run);
  state_->onFailure = std::move(onFailure);
  state_->onRetrying = std::move(onRetrying);
  state_->onAccepted = std::move(onAccepted);
  state_->limits = limits;
}

PageMessageQueue::~PageMessageQueue() {
  close();
}

Error PageMessageQueue::post(std::string message) {
  // Decoded here, outside the lock and once: the worker runs the decoded action.
  Pending p = classify(message);
  message.clear();
  std::lock_guard lock(state_->mu);
  if (state_->closed) return {};
  if (Error err = state_->startWorker(state_)) return err;
  auto& pending = state_->pending;
  if (p.kind == Kind::kSaveAddress && !pending.empty() &&
      pending.back().kind == Kind::kSaveAddress) {
    state_->untake(pending.back());
    pending.pop_back();
  } else if (p.kind == Kind::kRealtime) {
    for (auto it = pending.end(); it != pending.begin();) {
      --it;
      if (it->kind == Kind::kSaveAddress) continue;
      if (it->kind == Kind::kRealtime && it->phone == p.phone) {
        state_->untake(*it);
        pending.erase(it);
      }
      break;
    }
    if (state_->full(p)) {
      // Never refused: the phone's waiting change, wherever it is after the last forgetting,
      // takes the latest text.
      const auto forget = std::find_if(pending.rbegin(), pending.rend(),
                                       [](const Pending& w) { return w.kind == Kind::kForget; });
      const auto same = std::find_if(pending.rbegin(), forget, [&](const Pending& w) {
        return w.kind == Kind::kRealtime && w.phone == p.phone;
      });
      if (same != forget) {
        state_->untake(*same);
        same->action = std::move(p.action);
        same->bytes = p.bytes;
        state_->take(*same);
        return {};
      }
    }
  } else if (p.kind != Kind::kSaveAddress && state_->full(p)) {
    return fail(queueFullLine(), ErrorKind::QueueFull);
  }
  state_->take(p);
  pending.push_back(std::move(p));
  state_->wake.notify_one();
  return {};
}

Error PageMessageQueue::forgetMirroredTexts() {
  Pending p;
  p.kind = Kind::kForget;
  p.posted = Clock::now();
  std::lock_guard lock(state_->mu);
  if (state_->closed) return {};
  if (Error err = state_->startWorker(state_)) return err;
  state_->take(p);
  state_->pending.push_back(std::move(p));
  state_->wake.notify_one();
  return {};
}

void PageMessageQueue::close() {
  std::deque<Pending> dropped;
  {
    std::lock_guard lock(state_->mu);
    state_->closed = true;
    dropped.swap(state_->pending);
    state_->pendingCommands = 0;
    state_->pendingBytes = 0;
  }
  state_->wake.notify_all();
  std::lock_guard lock(state_->reportMu);
  state_->reporting = false;
}

}  // namespace tavelo
