/*
 * Moves the showing of boxes onto one detached thread. report goes through the gate, whose
 * callback handOver leaves the text in next; run takes it, shows it and calls boxClosed, which may
 * hand over a follow-up text. The thread holds its own shared_ptr to State, so the state outlives
 * its owner while a box is open.
 */
#include "commands/error_box_thread.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "commands/error_box_gate.h"

namespace tavelo {

struct ErrorBoxThread::State : std::enable_shared_from_this<State> {
  explicit State(ShowAndWait s) : show(std::move(s)) {}

  ShowAndWait show;
  ErrorBoxGate gate{[this](std::string text) { handOver(std::move(text)); }};

  std::mutex mu;  // guards the fields below
  std::condition_variable wake;
  std::optional<std::string> next;  // the gate opens one box at a time: never more than one
  bool threadStarted = false;
  bool stopped = false;

  void handOver(std::string text) {
    {
      std::lock_guard lock(mu);
      next = std::move(text);
      if (threadStarted) {
        wake.notify_one();
        return;
      }
      try {
        std::thread(&State::run, shared_from_this()).detach();
        // The new thread cannot pass mu until this scope ends and then finds next already set, so
        // the first text needs no notify.
        threadStarted = true;
        return;
      } catch (const std::system_error&) {
        next.reset();  // no thread for boxes: this one cannot be shown without blocking
      }
    }
    // Lets the gate open again, so a later failure retries starting the thread. It runs without mu
    // because the gate may call handOver again, which locks it.
    gate.boxClosed();
  }

  static void run(const std::shared_ptr<State>& self) {
    for (;;) {
      std::string text;
      {
        std::unique_lock lock(self->mu);
        self->wake.wait(lock, [&] { return self->stopped || self->next.has_value(); });
        // Tested before next is taken, so a text still waiting at destruction is dropped.
        if (self->stopped) return;
        text = std::move(*self->next);
        self->next.reset();
      }
      self->show(text);
      self->gate.boxClosed();
    }
  }
};

ErrorBoxThread::ErrorBoxThread(ShowAndWait show)
    : state_(std::make_shared<State>(std::move(show))) {}

ErrorBoxThread::~ErrorBoxThread() {
  {
    std::lock_guard lock(state_->mu);
    state_->stopped = true;
  }
  state_->wake.notify_all();
}

void ErrorBoxThread::report(std::string text) {
  state_->gate.report(std::move(text));
}

}  // namespace tavelo
