// Page-failure boxes: one open at a time, the failures in between counted into the next box,
// and, where a box blocks its thread, shown on a thread that no caller waits for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/error_box_gate.h"
#include "commands/error_box_thread.h"

namespace tavelo {
namespace {

TEST(ErrorBoxGate, OneBoxAtATimeAndTheFailuresMeanwhileCountedIntoTheNext) {
  struct Case {
    const char* events;  // a letter: a failure with that text; '.': the user closes the box
    std::vector<std::string> boxes;
  } cases[] = {
      {"a", {"a"}},
      {"a.", {"a"}},
      {"a.b", {"a", "b"}},
      {"abc", {"a"}},
      {"abc.", {"a", "c\n另有 2 个命令失败"}},
      {"abc..", {"a", "c\n另有 2 个命令失败"}},
      {"abc..d", {"a", "c\n另有 2 个命令失败", "d"}},
      {"ab.c.", {"a", "b\n另有 1 个命令失败", "c\n另有 1 个命令失败"}},
      {"ab.c..d.", {"a", "b\n另有 1 个命令失败", "c\n另有 1 个命令失败", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.events);
    std::vector<std::string> opened;
    ErrorBoxGate gate([&](std::string text) { opened.push_back(std::move(text)); });
    std::size_t closed = 0;
    for (const char* e = c.events; *e != '\0'; ++e) {
      if (*e == '.') {
        if (closed == opened.size()) continue;  // no box is open: nothing to close
        ++closed;
        gate.boxClosed();
      } else {
        gate.report(std::string(1, *e));
      }
      ASSERT_LE(opened.size() - closed, 1u) << "two boxes open at once";
    }
    EXPECT_EQ(opened, c.boxes);
  }
}

TEST(ErrorBoxGate, TheCountLineFollowsTheWholeText) {
  EXPECT_EQ(failureSummary("POST /input failed: x\nsecond line", 12),
            "POST /input failed: x\nsecond line\n另有 12 个命令失败");
}

// A box that blocks the thread that shows it until the test closes it, as MessageBoxW does.
class BlockingBoxes {
 public:
  void show(const std::string& text) {
    std::unique_lock lock(mu_);
    shown_.push_back(text);
    ++open_;
    maxOpen_ = std::max(maxOpen_, open_);
    changed_.notify_all();
    changed_.wait(lock, [&] { return closes_ > 0; });
    --closes_;
    --open_;
  }
  void closeOne() {
    std::lock_guard lock(mu_);
    ++closes_;
    changed_.notify_all();
  }
  // False when they have not come within a generous bound.
  [[nodiscard]] bool waitForShown(std::size_t n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return shown_.size() >= n; });
  }
  std::vector<std::string> shown() {
    std::lock_guard lock(mu_);
    return shown_;
  }
  int maxOpen() {
    std::lock_guard lock(mu_);
    return maxOpen_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> shown_;
  int open_ = 0, maxOpen_ = 0, closes_ = 0;
};

TEST(ErrorBoxThread, ReportsNeverWaitForTheOpenBox) {
  auto boxes = std::make_shared<BlockingBoxes>();
  ErrorBoxThread thread([boxes](const std::string& text) { boxes->show(text); });
  thread.report("first");
  ASSERT_TRUE(boxes->waitForShown(1)) << ::testing::PrintToString(boxes->shown());
  // From several threads at once, while the first box holds its thread.
  std::vector<std::thread> reporters;
  for (int t = 0; t < 4; ++t) {
    reporters.emplace_back([&thread, t] {
      for (int i = 0; i < 5; ++i) thread.report("failure " + std::to_string(t));
    });
  }
  for (auto& r : reporters) r.join();
  EXPECT_EQ(boxes->shown(), std::vector<std::string>{"first"});

  boxes->closeOne();
  ASSERT_TRUE(boxes->waitForShown(2)) << ::testing::PrintToString(boxes->shown());
  const std::string second = boxes->shown()[1];
  EXPECT_TRUE(second.starts_with("failure ")) << second;
  EXPECT_TRUE(second.ends_with("\n另有 20 个命令失败")) << second;

  thread.report("later");  // while the second box is open: counted into the third
  boxes->closeOne();
  ASSERT_TRUE(boxes->waitForShown(3)) << ::testing::PrintToString(boxes->shown());
  EXPECT_EQ(boxes->shown()[2], "later\n另有 1 个命令失败");
  EXPECT_EQ(boxes->maxOpen(), 1);
  boxes->closeOne();  // the thread is left waiting for the next box, as at the end of a program
}

}  // namespace
}  // namespace tavelo
