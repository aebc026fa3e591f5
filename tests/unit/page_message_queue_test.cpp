// The window's page-message queue with a recording handler in place of the dispatcher: order,
// which realtime changes merge, failures, closing and the one worker thread.
#include "commands/page_message_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/text_mirror.h"
#include "core/json/ui_action_writer.h"

namespace tavelo {
namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 60s;  // for conditions that come within milliseconds when all is well

std::string message(std::string_view action, std::string_view ip, std::string_view text = "") {
  return encodeUiAction(action, ip, text);
}
std::string realtime(std::string_view ip, std::string_view text) {
  return message("realtime", ip, text);
}
std::string saveIP(std::string_view ip) {
  return message("saveIP", ip);
}

// Stands in for the dispatcher: records each message it runs, fails those that contain
// "fail", throws for "throw", and holds the worker inside a message while held.
class Recorder {
 public:
  DeliveryResult run(const UiAction& a) {
    return DeliveryResult::notSent(handle(message(a.action, a.ip, a.text)));
  }
  Error handle(std::string_view m) {
    std::unique_lock lock(mu_);
    handled_.emplace_back(m);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    if (m.find("throw") != std::string_view::npos) throw std::runtime_error("thrown");
    if (m.find("fail") != std::string_view::npos) return fail("failed: " + std::string(m));
    return {};
  }
  void reportFailure(const Error& e) {
    std::lock_guard lock(mu_);
    failures_.push_back(e.message());
    changed_.notify_all();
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
  // False when it has not come within kBound.
  [[nodiscard]] bool waitForHandled(std::size_t n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, kBound, [&] { return handled_.size() >= n; });
  }
  [[nodiscard]] bool waitForFailures(std::size_t n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, kBound, [&] { return failures_.size() >= n; });
  }
  std::vector<std::string> handled() {
    std::lock_guard lock(mu_);
    return handled_;
  }
  std::vector<std::string> failures() {
    std::lock_guard lock(mu_);
    return failures_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool held_ = false;
  std::vector<std::string> handled_;
  std::vector<std::string> failures_;
};

class PageMessageQueueTest : public ::testing::Test {
 protected:
  PageMessageQueueTest()
      : recorder_(std::make_shared<Recorder>()),
        queue_(std::make_unique<PageMessageQueue>(
            [r = recorder_](const UiAction& a) { return r->run(a); },
            [r = recorder_](const Error& e) { r->reportFailure(e); })) {}

  // Holds the worker inside `first`, so that what is posted next waits behind it.
  void holdWorkerIn(const std::string& first) {
    recorder_->hold();
    ASSERT_FALSE(queue_->post(first).failed());
    ASSERT_TRUE(recorder_->waitForHandled(1)) << "the worker did not take " << first;
  }

  // Releases the worker and returns everything it ran once a last message has run: the
  // queue keeps the page's order, so all posted before it have run by then. A worker that
  // stops before it fails the test with what it ran.
  std::vector<std::string> releaseAndDrain() {
    const std::string last = message("insert", "end", "last");
    EXPECT_FALSE(queue_->post(last).failed());
    recorder_->release();
    for (;;) {
      const auto handled = recorder_->handled();
      if (!handled.empty() && handled.back() == last) {
        return {handled.begin(), handled.end() - 1};
      }
      if (!recorder_->waitForHandled(handled.size() + 1)) {
        ADD_FAILURE() << "the last message did not run; " << handled.size() << " ran";
        return handled;
      }
    }
  }

  std::shared_ptr<Recorder> recorder_;
  std::unique_ptr<PageMessageQueue> queue_;
};

TEST_F(PageMessageQueueTest, RealtimeChangesMergeOnlyAcrossSaveIPForTheSameAddress) {
  const std::string busy = realtime("A", "0");  // in progress: never merged away
  struct Case {
    const char* name;
    std::vector<std::string> posted;
    std::vector<std::string> run;  // after `busy`
  };
  const std::string r1 = realtime("A", "1"), r2 = realtime("A", "2"), r3 = realtime("A", "3");
  std::vector<Case> cases = {
      {"a run waits as its latest text", {r1, r2, r3}, {r3}},
      {"saveIP between them all run, in order",
       {saveIP("A"), r1, saveIP("A "), r2, saveIP("B"), r3},
       {saveIP("A"), saveIP("A "), saveIP("B"), r3}},
      {"addresses compare trimmed",
       {realtime(" A\u3000", "1"), realtime("A\t", "2")},
       {realtime("A\t", "2")}},
      {"another address in between keeps both runs",
       {r1, realtime("B", "1"), r2},
       {r1, realtime("B", "1"), r2}},
      {"addresses compare as the phone they name",
       {r1, realtime("a", "2"), realtime("HTTP://a:5050/", "3")},
       {realtime("HTTP://a:5050/", "3")}},
      {"another port is another phone",
       {r1, realtime("A:5051", "2")},
       {r1, realtime("A:5051", "2")}},
      {"a name and its number are two phones",
       {realtime("localhost", "1"), realtime("127.0.0.1", "2")},
       {realtime("localhost", "1"), realtime("127.0.0.1", "2")}},
      {"addresses that do not parse compare as typed, trimmed",
       {realtime("a b", "1"), realtime(" a b\t", "2"), realtime("a  b", "3")},
       {realtime(" a b\t", "2"), realtime("a  b", "3")}},
      {"a lone change and a trailing saveIP stay", {r1, saveIP("A")}, {r1, saveIP("A")}},
      {"keys in any letter case, as the dispatcher reads them",
       {"{\"ACTION\":\"realtime\",\"Ip\":\"A\",\"text\":\"1\"}", r2},
       {r2}},
      {"a barrier before a run lets the run merge",
       {message("insert", "A", "x"), r1, r2},
       {message("insert", "A", "x"), r2}},
  };
  // Every other action, and every message the dispatcher refuses, is a barrier.
  for (const std::string& barrier :
       {message("insert", "A", "x"), message("delete", "A", "x"), message("clear", "A"),
        message("realtimeDelete", "A"), message("return", "A"), message("Realtime", "A", "1"),
        message("fly", "A")}) {
    cases.push_back({"barrier", {r1, barrier, r2}, {r1, barrier, r2}});
    cases.push_back(
        {"barrier after saveIP", {r1, saveIP("A"), barrier, r2}, {r1, saveIP("A"), barrier, r2}});
  }
  // A message that cannot be decoded never reaches the dispatcher (its error is reported in
  // its turn), but it still keeps the changes on either side apart.
  for (const std::string& undecodable : {std::string("not json"), std::string("{\"action\":5}")}) {
    cases.push_back({"undecodable barrier", {r1, undecodable, r2}, {r1, r2}});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(": ") + c.posted[1 % c.posted.size()]);
    recorder_ = std::make_shared<Recorder>();
    queue_ = std::make_unique<PageMessageQueue>(
        [r = recorder_](const UiAction& a) { return r->run(a); },
        [r = recorder_](const Error& e) { r->reportFailure(e); });
    ASSERT_NO_FATAL_FAILURE(holdWorkerIn(busy));
    for (const auto& m : c.posted) ASSERT_FALSE(queue_->post(m).failed());
    std::vector<std::string> want = {busy};
    want.insert(want.end(), c.run.begin(), c.run.end());
    EXPECT_EQ(releaseAndDrain(), want);
  }
}

TEST_F(PageMessageQueueTest, MessagesPostedWhileIdleRunInPostedOrder) {
  std::vector<std::string> posted;
  for (int i = 0; i < 200; ++i) {
    posted.push_back(i % 3 == 0 ? saveIP("A") : message("insert", "A", std::to_string(i)));
    ASSERT_FALSE(queue_->post(posted.back()).failed());
  }
  EXPECT_EQ(releaseAndDrain(), posted);
}

TEST_F(PageMessageQueueTest, FailuresAreReportedInOrderAndTheQueueCarriesOn) {
  ASSERT_NO_FATAL_FAILURE(holdWorkerIn(message("insert", "A", "fail 1")));
  ASSERT_FALSE(queue_->post(message("insert", "A", "ok")).failed());
  ASSERT_FALSE(queue_->post(message("insert", "A", "throw")).failed());
  ASSERT_FALSE(queue_->post(message("insert", "A", "fail 2")).failed());
  releaseAndDrain();
  ASSERT_TRUE(recorder_->waitForFailures(3)) << ::testing::PrintToString(recorder_->failures());
  EXPECT_EQ(recorder_->failures(),
            (std::vector<std::string>{"failed: " + message("insert", "A", "fail 1"), "thrown",
                                      "failed: " + message("insert", "A", "fail 2")}));
}

TEST_F(PageMessageQueueTest, ClosingDropsWaitingMessagesWithoutWaitingForTheOneInProgress) {
  ASSERT_NO_FATAL_FAILURE(holdWorkerIn(message("insert", "A", "fail in progress")));
  ASSERT_FALSE(queue_->post(message("insert", "A", "waiting")).failed());
  queue_->close();  // returns although the worker is held inside a message
  ASSERT_FALSE(queue_->post(message("insert", "A", "after close")).failed());

  const std::weak_ptr<Recorder> watch = recorder_;
  const auto recorder = std::move(recorder_);
  queue_.reset();  // the worker keeps what it needs of the queue
  recorder->release();
  // The worker lets go of the handler when it ends; then only the test's reference is left.
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (watch.use_count() > 1) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the worker did not end";
    std::this_thread::yield();
  }
  EXPECT_EQ(recorder->handled(),
            std::vector<std::string>{message("insert", "A", "fail in progress")});
  EXPECT_TRUE(recorder->failures().empty()) << "a failure was reported after close";
}

// The page is gone: what the phones were sent is forgotten after the messages posted before and
// before those posted after, and a change posted after it never merges with one posted before.
TEST_F(PageMessageQueueTest, ForgettingWhatWasMirroredRunsInThePagesOrder) {
  const std::string phone = "forget.example";
  setRealtimeText(phone, "old");
  auto seen = std::make_shared<std::vector<std::string>>();  // the record as each message ran
  recorder_ = std::make_shared<Recorder>();
  queue_ = std::make_unique<PageMessageQueue>(
      [r = recorder_, seen, phone](const UiAction& a) {
        seen->push_back(realtimeTextFor(phone));  // the worker's alone until it is drained
        return r->run(a);
      },
      [r = recorder_](const Error& e) { r->reportFailure(e); });
  const std::string busy = realtime(phone, "busy");
  ASSERT_NO_FATAL_FAILURE(holdWorkerIn(busy));
  ASSERT_FALSE(queue_->post(realtime(phone, "1")).failed());
  ASSERT_FALSE(queue_->forgetMirroredTexts().failed());
  ASSERT_FALSE(queue_->post(realtime(phone, "2")).failed());
  EXPECT_EQ(releaseAndDrain(),
            (std::vector<std::string>{busy, realtime(phone, "1"), realtime(phone, "2")}));
  EXPECT_EQ(*seen, (std::vector<std::string>{"old", "old", "", ""}));
  EXPECT_TRUE(recorder_->failures().empty());
}

// Linux threads of this process.
std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

TEST_F(PageMessageQueueTest, AFloodOfTypingNeedsOneThreadAndWaitsAsOneMessage) {
  const std::size_t before = threadCount();
  ASSERT_NO_FATAL_FAILURE(holdWorkerIn(realtime("A", "busy")));
  std::string text;
  for (int i = 0; i < 100000; ++i) {
    text = "第" + std::to_string(i) + "次";
    ASSERT_FALSE(queue_->post(realtime("A", text)).failed());
  }
  // A worker of an earlier test may still be ending: it can only lower the count.
  EXPECT_LE(threadCount(), before + 1);
  EXPECT_EQ(releaseAndDrain(),
            (std::vector<std::string>{realtime("A", "busy"), realtime("A", text)}));
}

}  // namespace
}  // namespace tavelo

namespace tavelo {
namespace {

// The texts state the bounds the queue keeps, in the words the user reads.
TEST(QueueTexts, StateTheBoundsTheQueueKeeps) {
  EXPECT_EQ(waitedTooLongLine(), "命令等待超过 10 秒，未发送到手机");
  EXPECT_EQ(
      queueFullLine(),
      "等待发送的命令太多（1000 个或 16 MiB），这条命令没有发送到手机。请等手机恢复连接后再试。");
  const QueueLimits limits;
  EXPECT_EQ(limits.longestWait, std::chrono::seconds(10));
  EXPECT_EQ(limits.maxCommands, 1000u);
  EXPECT_EQ(limits.maxTextBytes, std::size_t{16} << 20);
}

}  // namespace
}  // namespace tavelo
