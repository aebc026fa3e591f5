// The catch-up's pace: doubling from the first pause, capped, and back to the start after an
// outage ends.
#include "commands/retry_delay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace tavelo {
namespace {

using std::chrono::milliseconds;

std::vector<long long> pauses(RetryDelay& delay, int n) {
  std::vector<long long> out;
  for (int i = 0; i < n; ++i) out.push_back(delay.next().count());
  return out;
}

TEST(RetryDelay, DoublesUpToTheLongestPauseAndStartsOverAfterReset) {
  struct Case {
    RetryDelay delay;
    std::vector<long long> expected;
  } cases[] = {
      {RetryDelay(), {500, 1000, 2000, 4000, 8000, 15000, 15000}},
      // A longest pause that is not a doubling of the first is still reached and kept.
      {RetryDelay(milliseconds(300), milliseconds(1000)), {300, 600, 1000, 1000}},
  };
  for (auto& c : cases) {
    EXPECT_EQ(pauses(c.delay, static_cast<int>(c.expected.size())), c.expected);
    c.delay.reset();
    EXPECT_EQ(c.delay.next().count(), c.expected.front());
  }
}

}  // namespace
}  // namespace tavelo
