// The window's queue while the phone is away, with a scripted phone in place of the
// dispatcher: catch-ups, commands that would arrive late, expiry and the limits of what waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/page_message_queue.h"
#include "core/json/ui_action_writer.h"
#include "core/text/utf8.h"
#include "devicelink/failure_text.h"

namespace tavelo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::Delivery;
using platform::EndReason;

constexpr auto kBound = 60s;  // for conditions that come within milliseconds when all is well

std::string message(std::string_view action, std::string_view ip, std::string_view text = "") {
  return encodeUiAction(action, ip, text);
}

DeliveryResult refused(std::string_view address) {
  return {fail("refused " + std::string(address)), Delivery::NotDelivered,
          EndReason::ConnectFailed};
}

struct Call {
  std::string action, ip, text;
  Clock::time_point at;
  bool operator==(const Call& o) const {
    return action == o.action && ip == o.ip && text == o.text;
  }
};
std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << c.action << "(" << c.ip << ", " << c.text << ")";
}
Call call(std::string action, std::string ip, std::string text = "") {
  return {std::move(action), std::move(ip), std::move(text), {}};
}

// Stands in for the dispatcher and the phones: each address answers as scripted (accepted
// unless told otherwise), realtime texts are kept as the phone's text, and the worker can be
// held inside a call.
class ScriptedPhones {
 public:
  // Addresses are trimmed, as the dispatcher does.
  DeliveryResult run(const UiAction& a) {
    const std::string ip(trimWhiteSpace(a.ip));
    std::unique_lock lock(mu_);
    calls_.push_back({a.action, ip, a.text, Clock::now()});
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    if (auto it = outcome_.find(ip); it != outcome_.end() && a.action != "saveIP") {
      return it->second;
    }
    if (a.action == "realtime") text_[ip] = a.text;
    return DeliveryResult::done();
  }
  void failure(const Error& e) {
    std::lock_guard lock(mu_);
    failures_.push_back(e.message());
    changed_.notify_all();
  }
  void retrying(CatchUpState state) {
    std::lock_guard lock(mu_);
    retrying_.push_back(state != kNotRetrying);
    states_.push_back(state);
    changed_.notify_all();
  }
  void accepted() {
    std::lock_guard lock(mu_);
    ++accepted_;
    changed_.notify_all();
  }

  void answer(const std::string& address, DeliveryResult outcome) {
    std::lock_guard lock(mu_);
    outcome_[address] = std::move(outcome);
  }
  void accept(const std::string& address) {
    std::lock_guard lock(mu_);
    outcome_.erase(address);
  }
  void hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mu_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits until the check holds (it runs under the lock), or fails after kBound.
  bool waitUntil(const std::function<bool()>& check) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, kBound, check);
  }
  std::size_t callCount(const Call& c) const {
    std::size_t n = 0;
    for (const Call& x : calls_) n += x == c;
    return n;
  }

  std::vector<Call> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::vector<std::string> failures() {
    std::lock_guard lock(mu_);
    return failures_;
  }
  std::vector<bool> retryingChanges() {
    std::lock_guard lock(mu_);
    return retrying_;
  }
  std::string text(const std::string& address) {
    std::lock_guard lock(mu_);
    return text_[address];
  }

  // Fields for waitUntil's checks, which run under the lock.
  std::vector<Call> calls_;
  std::vector<std::string> failures_;
  std::vector<bool> retrying_;
  std::vector<CatchUpState> states_;
  int accepted_ = 0;

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  bool held_ = false;
  std::map<std::string, DeliveryResult> outcome_;
  std::map<std::string, std::string> text_;
};

QueueLimits fastLimits() {
  QueueLimits limits;
  limits.firstRetry = 20ms;
  limits.longestRetry = 80ms;
  return limits;
}

class CatchUpTest : public ::testing::Test {
 protected:
  void open(QueueLimits limits = fastLimits()) {
    phones_ = std::make_shared<ScriptedPhones>();
    queue_ =
        std::make_unique<PageMessageQueue>([p = phones_](const UiAction& a) { return p->run(a); },
                                           [p = phones_](const Error& e) { p->failure(e); },
                                           [p = phones_](CatchUpState s) { p->retrying(s); },
                                           limits, [p = phones_] { p->accepted(); });
  }
  void SetUp() override { open(); }
  void TearDown() override {
    if (queue_) queue_->close();
    if (phones_) phones_->release();
  }

  void post(const std::string& m) { ASSERT_FALSE(queue_->post(m).failed()) << m; }
  // Holds the worker inside a first message, so that what is posted next waits behind it.
  void holdWorkerIn(const std::string& first) {
    phones_->hold();
    ASSERT_NO_FATAL_FAILURE(post(first));
    ASSERT_TRUE(phones_->waitUntil([&] { return !phones_->calls_.empty(); }));
  }
  // Posts a last message and waits until it has run: everything posted before it has then
  // had its turn.
  void drain(const Call& last) {
    ASSERT_NO_FATAL_FAILURE(post(message(last.action, last.ip, last.text)));
    ASSERT_TRUE(phones_->waitUntil([&] { return phones_->callCount(last) > 0; }))
        << "the last message did not run";
  }
  bool waitForRetrying(std::vector<bool> changes) {
    return phones_->waitUntil([&] { return phones_->retrying_ == changes; });
  }

  std::shared_ptr<ScriptedPhones> phones_;
  std::unique_ptr<PageMessageQueue> queue_;
};

TEST_F(CatchUpTest, ARefusedRealtimeChangeCatchesUpByItselfAtGrowingIntervals) {
  phones_->answer("A", refused("A"));
  post(message("realtime", " A ", "你好"));
  const Call attempt = call("realtime", "A", "你好");
  ASSERT_TRUE(phones_->waitUntil([&] { return phones_->callCount(attempt) >= 5; }));
  EXPECT_EQ(phones_->retryingChanges(), std::vector<bool>{true});
  EXPECT_EQ(phones_->failures(), std::vector<std::string>{"refused A"})
      << "a retry was reported again";
  // Attempt starts 20, 40, 80, 80 ms apart; the calls are seen a little after the starts, so
  // half of that is the bound that holds on a loaded machine and still tells growth from none.
  const auto calls = phones_->calls();
  for (std::size_t i = 1; i < 5; ++i) {
    const auto least = std::min(20ms * (1 << (i - 1)), 80ms) / 2;
    EXPECT_GE(calls[i].at - calls[i - 1].at, least) << "attempt " << i;
  }

  phones_->accept("A");
  ASSERT_TRUE(waitForRetrying({true, false}));
  EXPECT_EQ(phones_->text("A"), "你好");
  drain(call("insert", "A", "after"));
  EXPECT_EQ(phones_->failures().size(), 1u);
}

// Which failures of a realtime change leave its text to a catch-up. A failure that will not
// pass is shown once and the text waits for the next change; an outcome that may have reached
// the phone is never sent again.
TEST_F(CatchUpTest, OnlyFailuresThatMayPassStartACatchUp) {
  const auto status = [](long code) {
    return DeliveryResult{fail("status " + std::to_string(code)), Delivery::NotDelivered,
                          EndReason::ErrorStatus, code};
  };
  struct Case {
    const char* name;
    DeliveryResult outcome;
    bool catchesUp;
  } cases[] = {
      {"refused", refused("A"), true},
      {"connect time-out", {fail("t"), Delivery::NotDelivered, EndReason::ConnectTimedOut}, true},
      {"part of the body", {fail("p"), Delivery::NotDelivered, EndReason::PartialUpload}, true},
      {"408", status(408), true},
      {"429", status(429), true},
      {"500", status(500), true},
      {"503", status(503), true},
      {"401", status(401), false},
      {"403", status(403), false},
      {"409", status(409), false},
      {"413", status(413), false},
      {"400", status(400), false},
      {"key or address error", DeliveryResult::notSent(fail("no key")), false},
      {"no reply", {fail("hang"), Delivery::Ambiguous, EndReason::TimedOutAfterSending}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    phones_->answer("A", c.outcome);
    post(message("realtime", "A", "x"));
    if (c.catchesUp) {
      ASSERT_TRUE(waitForRetrying({true}));
      ASSERT_TRUE(
          phones_->waitUntil([&] { return phones_->callCount(call("realtime", "A", "x")) >= 2; }));
      phones_->accept("A");
      ASSERT_TRUE(waitForRetrying({true, false}));
    } else {
      // A command for an address that is catching up would first try the catch-up: the
      // insert follows the change directly.
      ASSERT_TRUE(phones_->waitUntil([&] { return phones_->failures_.size() == 1; }));
      phones_->accept("A");
      drain(call("insert", "A", "probe"));
      EXPECT_EQ(phones_->calls(),
                (std::vector<Call>{call("realtime", "A", "x"), call("insert", "A", "probe")}));
      EXPECT_TRUE(phones_->retryingChanges().empty());
    }
    EXPECT_EQ(phones_->failures().size(), 1u);
    queue_->close();
  }
}

TEST_F(CatchUpTest, ACatchUpEndsWhenReplacedOrWhenThePageSavesAnotherAddress) {
  phones_->answer("A", refused("A"));
  post(message("realtime", "A", "x"));
  ASSERT_TRUE(waitForRetrying({true}));
  // A newer change replaces it: only the newer text is tried from then on.
  post(message("realtime", "A", "xy"));
  ASSERT_TRUE(
      phones_->waitUntil([&] { return phones_->callCount(call("realtime", "A", "xy")) >= 2; }));
  // Saving the same address keeps it; another address ends it.
  post(message("saveIP", " A"));
  post(message("saveIP", "B"));
  ASSERT_TRUE(waitForRetrying({true, false}));
  // A command for A would first try a pending catch-up: none comes before it.
  const std::size_t before = phones_->calls().size();
  drain(call("insert", "A", "probe"));
  const auto calls = phones_->calls();
  EXPECT_EQ(calls.back(), call("insert", "A", "probe"));
  for (std::size_t i = before; i + 1 < calls.size(); ++i) {
    EXPECT_NE(calls[i], call("realtime", "A", "xy")) << "a retry after the page moved on";
  }
  // The outage's first failure, and the probe's.
  EXPECT_TRUE(phones_->waitUntil([&] { return phones_->failures_.size() == 2; }));
}

// The page may write one phone's address another way while it is away: it stays one outage,
// tried again with the page's latest text at the address as the page wrote it last.
TEST_F(CatchUpTest, EverySpellingOfAnAddressCatchesUpOnePhone) {
  phones_->answer("A", refused("A"));
  phones_->answer("http://a:5050/", refused("http://a:5050/"));
  post(message("realtime", "A", "x"));
  ASSERT_TRUE(waitForRetrying({true}));
  post(message("saveIP", "http://a:5050/"));
  post(message("realtime", "http://a:5050/", "xy"));
  ASSERT_TRUE(phones_->waitUntil(
      [&] { return phones_->callCount(call("realtime", "http://a:5050/", "xy")) >= 2; }));
  ASSERT_EQ(phones_->retryingChanges(), std::vector<bool>{true});
  EXPECT_EQ(phones_->failures(), std::vector<std::string>{"refused A"});
  post(message("saveIP", "B"));
  ASSERT_TRUE(waitForRetrying({true, false}));
}

TEST_F(CatchUpTest, AFailureThatWillNotPassEndsTheCatchUpWithOneBox) {
  phones_->answer("A", refused("A"));
  post(message("realtime", "A", "x"));
  ASSERT_TRUE(waitForRetrying({true}));
  phones_->answer("A", {fail("401"), Delivery::NotDelivered, EndReason::ErrorStatus, 401});
  ASSERT_TRUE(waitForRetrying({true, false}));
  EXPECT_EQ(phones_->failures(), (std::vector<std::string>{"refused A", "401"}));
}

TEST_F(CatchUpTest, NothingSentFailsTheCommandsWaitingForThatAddressAtOnce) {
  phones_->answer("A", refused("A"));
  ASSERT_NO_FATAL_FAILURE(holdWorkerIn(message("insert", "A", "first")));
  for (const auto& m :
       {message("insert", "A ", "x"), message("insert", "B", "y"), message("delete", "A"),
        message("realtime", "A", "typed"), message("return", "A"),
        message("insert", "http://a:5050", "z"), message("insert", "A:5051", "w")}) {
    post(m);
  }
  phones_->release();
  ASSERT_TRUE(waitForRetrying({true}));  // the waiting change became the catch-up
  drain(call("insert", "B", "last"));
  // "http://a:5050" names the same phone; another port is another one.
  const auto calls = phones_->calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(std::vector<Call>(calls.begin(), calls.begin() + 3),
            (std::vector<Call>{call("insert", "A", "first"), call("insert", "B", "y"),
                               call("insert", "A:5051", "w")}));
  for (const Call& c : calls) EXPECT_NE(c.action, "delete");
  EXPECT_EQ(phones_->failures(), std::vector<std::string>(5, "refused A"));

  phones_->accept("A");
  ASSERT_TRUE(waitForRetrying({true, false}));
  EXPECT_EQ(phones_->text("A"), "typed");
}

TEST_F(CatchUpTest, ACommandForAnAddressCatchingUpSendsWhatThePhoneLacksFirst) {
  phones_->answer("A", refused("A"));
  post(message("realtime", "A", "abc"));
  ASSERT_TRUE(waitForRetrying({true}));
  // Still away: the catch-up tries ahead of the insert, and the insert fails with it.
  ASSERT_TRUE(
      phones_->waitUntil([&] { return phones_->callCount(call("realtime", "A", "abc")) >= 2; }));
  const std::size_t attempts = phones_->calls().size();
  post(message("insert", "A", "!"));
  ASSERT_TRUE(phones_->waitUntil([&] { return phones_->failures_.size() == 2; }));
  drain(call("insert", "B", "mark"));  // the insert's turn is over
  EXPECT_EQ(phones_->callCount(call("insert", "A", "!")), 0u);
  EXPECT_GT(phones_->calls().size(), attempts);

  phones_->accept("A");
  post(message("insert", "A", "?"));
  ASSERT_TRUE(waitForRetrying({true, false}));
  ASSERT_TRUE(phones_->waitUntil([&] { return phones_->callCount(call("insert", "A", "?")); }));
  const auto calls = phones_->calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], call("realtime", "A", "abc"));
  EXPECT_EQ(calls.back(), call("insert", "A", "?"));
  EXPECT_EQ(phones_->failures().size(), 2u);
}

TEST_F(CatchUpTest, ACommandThatWaitedTooLongIsNotSentButARealtimeChangeStillIs) {
  QueueLimits limits = fastLimits();
  limits.longestWait = 50ms;
  open(limits);
  ASSERT_NO_FATAL_FAILURE(holdWorkerIn(message("insert", "B", "slow")));
  post(message("insert", "A", "old"));
  post(message("realtime", "C", "text"));
  post(message("saveIP", "A"));
  const auto posted = Clock::now();
  while (Clock::now() - posted < 100ms) std::this_thread::sleep_for(5ms);
  phones_->release();
  drain(call("insert", "A", "new"));
  EXPECT_EQ(phones_->calls(),
            (std::vector<Call>{call("insert", "B", "slow"), call("realtime", "C", "text"),
                               call("saveIP", "A"), call("insert", "A", "new")}));
  EXPECT_EQ(phones_->failures(), std::vector<std::string>{waitedTooLongLine()});
}

TEST_F(CatchUpTest, WhatWaitsIsCappedButARealtimeChangeIsNeverRefused) {
  QueueLimits limits = fastLimits();
  limits.maxCommands = 3;
  limits.maxTextBytes = 400;
  open(limits);
  ASSERT_NO_FATAL_FAILURE(holdWorkerIn(message("insert", "B", "hold")));
  post(message("insert", "A", "1"));
  post(message("realtime", "A", "r1"));
  post(message("insert", "A", "2"));
  // Full: another command is refused at once, with the queue's own line.
  const Error refusedByCap = queue_->post(message("insert", "A", "3"));
  EXPECT_EQ(refusedByCap.message(), queueFullLine());
  EXPECT_EQ(refusedByCap.kind(), ErrorKind::QueueFull);
  // A change takes the place of its address's waiting one, or waits beyond the limit.
  post(message("realtime", "A", "r2"));
  post(message("realtime", "D", "new address"));
  post(message("saveIP", "A"));  // never counted
  phones_->release();
  ASSERT_TRUE(phones_->waitUntil([&] { return phones_->callCount(call("saveIP", "A")) > 0; }));
  drain(call("insert", "B", "end"));
  EXPECT_EQ(phones_->calls(),
            (std::vector<Call>{call("insert", "B", "hold"), call("insert", "A", "1"),
                               call("realtime", "A", "r2"), call("insert", "A", "2"),
                               call("realtime", "D", "new address"), call("saveIP", "A"),
                               call("insert", "B", "end")}));

  // Bytes count too: one long command does not fit, one long change does.
  ASSERT_NO_FATAL_FAILURE(holdWorkerIn(message("insert", "B", "hold 2")));
  const std::string longText(500, 'x');
  EXPECT_EQ(queue_->post(message("insert", "A", longText)).message(), queueFullLine());
  post(message("realtime", "A", longText));
  phones_->release();
  EXPECT_TRUE(
      phones_->waitUntil([&] { return phones_->callCount(call("realtime", "A", longText)) > 0; }));
}

// The page is gone: its text waiting for a phone that was away is never sent after the phone's
// own, and a full queue's newest change never takes the place of one the old page posted.
TEST_F(CatchUpTest, ForgettingWhatWasMirroredEndsEveryCatchUpAndNeverMergesAcrossIt) {
  phones_->answer("A", refused("A"));
  post(message("realtime", "A", "old page"));
  ASSERT_TRUE(waitForRetrying({true}));
  ASSERT_FALSE(queue_->forgetMirroredTexts().failed());
  ASSERT_TRUE(waitForRetrying({true, false}));
  const std::size_t tries = phones_->callCount(call("realtime", "A", "old page"));
  phones_->accept("A");
  drain(call("insert", "A", "probe"));
  EXPECT_EQ(phones_->callCount(call("realtime", "A", "old page")), tries);

  QueueLimits limits = fastLimits();
  limits.maxCommands = 1;
  open(limits);
  ASSERT_NO_FATAL_FAILURE(holdWorkerIn(message("insert", "B", "hold")));
  post(message("realtime", "A", "old"));  // fills the queue
  ASSERT_FALSE(queue_->forgetMirroredTexts().failed());
  post(message("realtime", "A", "new"));
  phones_->release();
  drain(call("realtime", "B", "end"));  // a change, which a full queue still takes
  EXPECT_EQ(phones_->calls(),
            (std::vector<Call>{call("insert", "B", "hold"), call("realtime", "A", "old"),
                               call("realtime", "A", "new"), call("realtime", "B", "end")}));
}

TEST_F(CatchUpTest, ConsecutiveSaveIPMessagesCollapseToTheLast) {
  ASSERT_NO_FATAL_FAILURE(holdWorkerIn(message("insert", "B", "hold")));
  for (const char* ip : {"1", "2", "3"}) post(message("saveIP", ip));
  post(message("insert", "B", "x"));
  post(message("saveIP", "4"));
  phones_->release();
  drain(call("insert", "B", "end"));
  EXPECT_EQ(phones_->calls(), (std::vector<Call>{call("insert", "B", "hold"), call("saveIP", "3"),
                                                 call("insert", "B", "x"), call("saveIP", "4"),
                                                 call("insert", "B", "end")}));
}

}  // namespace
}  // namespace tavelo

namespace tavelo {
namespace {

DeliveryResult answered(long status) {
  return {fail("status " + std::to_string(status)), Delivery::NotDelivered, EndReason::ErrorStatus,
          status};
}

// The window's title says why it retries: a phone that answers it cannot take commands now is
// not "unreachable".
TEST_F(CatchUpTest, TheRetryStateNamesWhyTheLatestAttemptFailed) {
  phones_->answer("A", answered(503));
  post(message("realtime", "A", "x"));
  ASSERT_TRUE(phones_->waitUntil([&] { return !phones_->states_.empty(); }));
  phones_->answer("A", refused("A"));
  ASSERT_TRUE(phones_->waitUntil([&] { return phones_->states_.size() >= 2; }));
  phones_->accept("A");
  ASSERT_TRUE(phones_->waitUntil([&] { return phones_->states_.size() >= 3; }));
  EXPECT_EQ(phones_->states_,
            (std::vector<CatchUpState>{kRetryingBusy, kRetryingUnreachable, kNotRetrying}));
}

// The notice closes once the phone accepts a command again: every 2xx is told, a catch-up's
// included, and a change that needed no request is not.
TEST_F(CatchUpTest, EachCommandThePhoneAcceptsIsReported) {
  phones_->answer("A", refused("A"));
  post(message("realtime", "A", "x"));
  ASSERT_TRUE(phones_->waitUntil([&] { return phones_->states_.size() == 1; }));
  EXPECT_EQ(phones_->accepted_, 0);
  phones_->accept("A");  // the catch-up gets through
  ASSERT_TRUE(phones_->waitUntil([&] { return phones_->accepted_ == 1; }));
  phones_->answer("B", DeliveryResult::noRequest());
  post(message("realtime", "B", "same"));
  drain(call("delete", "C", "1"));  // accepted
  ASSERT_TRUE(phones_->waitUntil([&] { return phones_->accepted_ >= 2; }));
  EXPECT_EQ(phones_->accepted_, 2) << "a change that sent nothing counted as accepted";
}

}  // namespace
}  // namespace tavelo

namespace tavelo {
namespace {

// Only an outage's first failure is shown: neither the catch-up's retries nor the changes typed
// while it lasts add to it, whatever the later attempts fail with. Once the phone has taken the
// text again, the next outage is news again.
TEST_F(CatchUpTest, OnlyEachOutagesFirstFailureIsReported) {
  const struct {
    const char* name;
    DeliveryResult first, later;
  } cases[] = {
      {"unreachable", refused("A"), refused("A")},
      {"busy", answered(503), answered(503)},
      {"unreachable, then busy", refused("A"), answered(503)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    std::string typed;
    std::vector<std::string> expected;
    for (std::size_t outage = 1; outage <= 2; ++outage) {
      SCOPED_TRACE("outage " + std::to_string(outage));
      phones_->answer("A", c.first);
      typed += "a";
      post(message("realtime", "A", typed));
      ASSERT_TRUE(phones_->waitUntil([&] { return phones_->failures_.size() >= outage; }));
      expected.push_back(c.first.message());
      phones_->answer("A", c.later);
      for (int change = 0; change < 3; ++change) {
        typed += "b";
        post(message("realtime", "A", typed));
        // The change's own attempt, then a catch-up's: the change's turn, report included,
        // is over.
        const Call attempt = call("realtime", "A", typed);
        ASSERT_TRUE(phones_->waitUntil([&] { return phones_->callCount(attempt) >= 2; }));
      }
      EXPECT_EQ(phones_->failures(), expected);
      phones_->accept("A");
      ASSERT_TRUE(phones_->waitUntil([&] {
        return std::count(phones_->states_.begin(), phones_->states_.end(), kNotRetrying) ==
               static_cast<std::ptrdiff_t>(outage);
      }));
      EXPECT_EQ(phones_->text("A"), typed);
    }
    EXPECT_EQ(phones_->failures(), expected);
    queue_->close();
  }
}

}  // namespace
}  // namespace tavelo
