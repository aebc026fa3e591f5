// The page messages of one window, handled one at a time in the order the page posted them, on
// one worker thread of the queue's own. The window's thread only hands messages over.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo {

class PageMessageQueue {
 public:
  // Runs one message (handleUIAction in the program); called on the worker only.
  using Handler = std::function<Error(std::string_view message)>;
  // Called on the worker with a message's error; must not wait for the user.
  using FailureReport = std::function<void(const Error& error)>;

  PageMessageQueue(Handler handler, FailureReport onFailure);
  // Closes; never waits for the message in progress.
  ~PageMessageQueue();
  PageMessageQueue(const PageMessageQueue&) = delete;
  PageMessageQueue& operator=(const PageMessageQueue&) = delete;

  // Hands a message over and returns at once. A waiting `realtime` message is superseded when a
  // later `realtime` for the same trimmed address arrives with only `saveIP` messages between
  // them: the latest text wins. Every other message waits its turn unmerged. The worker starts
  // with the first message; an error means no thread could be started and the message is lost.
  Error post(std::string message);

  // Drops the messages that have not started and returns at once. The message in progress, if
  // any, runs to its end on the worker, but its failure is no longer reported; the worker then
  // ends. Later posts are ignored.
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tavelo
