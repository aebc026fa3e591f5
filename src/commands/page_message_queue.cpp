#include "commands/page_message_queue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/json/ui_action_reader.h"
#include "core/text/utf8.h"

namespace tavelo {
namespace {

enum class Kind { kSaveAddress, kRealtime, kBarrier };

struct Pending {
  std::string message;
  Kind kind = Kind::kBarrier;
  std::string address;  // trimmed; realtime only
};

// What merging needs to know of a message. A message the dispatcher will refuse is a barrier:
// its error is shown in its turn.
Pending classify(std::string message) {
  Pending p;
  if (auto decoded = decodeUiAction(message); decoded.ok()) {
    if (decoded->action == "saveIP") {
      p.kind = Kind::kSaveAddress;
    } else if (decoded->action == "realtime") {
      p.kind = Kind::kRealtime;
      p.address = trimWhiteSpace(decoded->ip);
    }
  }
  p.message = std::move(message);
  return p;
}

}  // namespace

struct PageMessageQueue::State {
  Handler handler;
  FailureReport onFailure;

  std::mutex mu;  // guards the fields below; never held while a message runs
  std::condition_variable wake;
  std::deque<Pending> pending;
  bool closed = false;
  bool workerStarted = false;

  // Held while a failure is reported, so that once close() returns no report is under way.
  std::mutex reportMu;
  bool reporting = true;

  void report(const Error& error) {
    std::lock_guard lock(reportMu);
    if (reporting) onFailure(error);
  }

  // The worker owns a reference, so the state outlives the queue while a message runs.
  static void work(const std::shared_ptr<State>& self) {
    for (;;) {
      Pending next;
      {
        std::unique_lock lock(self->mu);
        self->wake.wait(lock, [&] { return self->closed || !self->pending.empty(); });
        if (self->closed) return;
        next = std::move(self->pending.front());
        self->pending.pop_front();
      }
      Error error;
      try {
        error = self->handler(next.message);
      } catch (const std::exception& e) {
        error = fail(e.what());
      }
      if (error) self->report(error);
    }
  }
};

PageMessageQueue::PageMessageQueue(Handler handler, FailureReport onFailure)
    : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->onFailure = std::move(onFailure);
}

PageMessageQueue::~PageMessageQueue() {
  close();
}

Error PageMessageQueue::post(std::string message) {
  // Decoded here, outside the lock, so that the pending messages stay few whatever the page
  // sends: a run of realtime changes waits as its latest text only.
  Pending p = classify(std::move(message));
  std::lock_guard lock(state_->mu);
  if (state_->closed) return {};
  if (!state_->workerStarted) {
    try {
      std::thread(&State::work, state_).detach();
    } catch (const std::system_error& e) {
      return fail(std::string("无法处理页面消息: ") + e.what());
    }
    state_->workerStarted = true;
  }
  auto& pending = state_->pending;
  if (p.kind == Kind::kRealtime) {
    for (auto it = pending.end(); it != pending.begin();) {
      --it;
      if (it->kind == Kind::kSaveAddress) continue;
      if (it->kind == Kind::kRealtime && it->address == p.address) pending.erase(it);
      break;
    }
  }
  pending.push_back(std::move(p));
  state_->wake.notify_one();
  return {};
}

void PageMessageQueue::close() {
  std::deque<Pending> dropped;
  {
    std::lock_guard lock(state_->mu);
    state_->closed = true;
    dropped.swap(state_->pending);
  }
  state_->wake.notify_all();
  std::lock_guard lock(state_->reportMu);
  state_->reporting = false;
}

}  // namespace tavelo
