// The page messages of one window, handled one at a time in the order the page posted them, on
// one worker thread of the queue's own. The window's thread only hands messages over.
//
// The queue also keeps the phone's text catching up after an outage: when a realtime change
// could not reach the phone for a reason that may pass, the page's latest text for that phone
// is tried again by itself, 0.5 s later, then at doubling intervals of at most 15 s, until the
// phone has it. Whatever is kept per phone is keyed by its address's deviceKey, so every
// spelling of one address ("127.0.0.1", "HTTP://127.0.0.1:5050/") counts as the same phone.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "commands/retry_delay.h"
#include "core/json/ui_action_reader.h"
#include "core/result.h"
#include "devicelink/post_signed.h"

namespace tavelo {

// Whether the queue is catching a phone up, and why: the phone was not reached, or it answered
// that it cannot take commands now (408, 429, 5xx). Reads as false when not retrying.
enum CatchUpState : int { kNotRetrying = 0, kRetryingUnreachable, kRetryingBusy };

// The window's bounds on waiting commands; the failure texts below state them.
inline constexpr std::chrono::seconds kLongestCommandWait{10};
inline constexpr std::size_t kMaxWaitingCommands = 1000;
inline constexpr std::size_t kMaxWaitingTextMiB = 16;

struct QueueLimits {
  std::chrono::milliseconds firstRetry = RetryDelay::kFirst;
  std::chrono::milliseconds longestRetry = RetryDelay::kLongest;
  // A device command that waited longer than this is not sent.
  std::chrono::milliseconds longestWait = kLongestCommandWait;
  std::size_t maxCommands = kMaxWaitingCommands;
  std::size_t maxTextBytes = kMaxWaitingTextMiB << 20;
};

// "命令等待超过 10 秒，未发送到手机": a command that waited too long for its turn.
std::string waitedTooLongLine();
// "等待发送的命令太多（1000 个或 16 MiB），…": a command that found the queue full.
std::string queueFullLine();

class PageMessageQueue {
 public:
  // Runs one decoded message (runUiAction in the program); called on the worker only.
  using Runner = std::function<DeliveryResult(const UiAction& action)>;
  // Called with a message's error, on the worker; must not wait for the user.
  using FailureReport = std::function<void(const Error& error)>;
  // Called on the worker when the first catch-up starts, when the last ends (kNotRetrying), and
  // when the reason of the latest failed attempt changes.
  using RetryingChanged = std::function<void(CatchUpState state)>;
  // Called on the worker each time the phone accepts a device command (a 2xx reply), a
  // catch-up's included.
  using Accepted = std::function<void()>;

  PageMessageQueue(Runner run, FailureReport onFailure, RetryingChanged onRetrying = {},
                   QueueLimits limits = {}, Accepted onAccepted = {});
  // Closes; never waits for the message in progress.
  ~PageMessageQueue();
  PageMessageQueue(const PageMessageQueue&) = delete;
  PageMessageQueue& operator=(const PageMessageQueue&) = delete;

  // Decodes a message once, hands it over and returns at once.
  // - A waiting `realtime` message is superseded when a later `realtime` for the same phone
  //   arrives with only `saveIP` messages between them: the latest text wins.
  //   Consecutive `saveIP` messages collapse to the last. Every other message waits its turn.
  // - At most maxCommands messages or maxTextBytes of text wait. `saveIP` and `realtime` are
  //   never refused: when the queue is full a change takes the place of its phone's waiting
  //   one. Any other message beyond the limit is refused with an error the caller shows.
  // An error also means no thread could be started and the message is lost.
  Error post(std::string message);

  // The page is gone and a new one shows: what the phones were sent is forgotten in the page's
  // order, after every message posted before and before every one posted after (see
  // forgetRealtimeTexts), and every catch-up ends, since its text is the old page's. Never
  // refused; returns at once. An error means no thread could be started.
  Error forgetMirroredTexts();

  // Drops the messages that have not started and every catch-up, and returns at once. The
  // message in progress, if any, runs to its end on the worker, but its failure is no longer
  // reported; the worker then ends. Later posts are ignored.
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tavelo
