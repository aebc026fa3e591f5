// The outage rule on its own, with the attempts' start times given: which outcomes are news,
// which are tried again and when, and that the pace starts over once an outage ends.
#include "commands/outage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace tavelo {
namespace {

using namespace std::chrono_literals;
using platform::Delivery;
using platform::EndReason;

const DeliveryResult kRefused{fail("refused"), Delivery::NotDelivered, EndReason::ConnectFailed};
const DeliveryResult kBusy{fail("503"), Delivery::NotDelivered, EndReason::ErrorStatus, 503};
// Differs from kBusy only in its status, so the choice between retrying and giving up has to come
// from there.
const DeliveryResult kForbidden{fail("403"), Delivery::NotDelivered, EndReason::ErrorStatus, 403};
// Ambiguous means the command may have arrived; sending it again could carry it out twice.
const DeliveryResult kNoReply{fail("hang"), Delivery::Ambiguous, EndReason::TimedOutAfterSending};

// The rows share one Outage and build on each other, so their order matters. The 403 comes while
// an outage is ongoing and is still reported, because the retries stop there; it also ends that
// outage, which is why the refusal after it is news again and waits 100 ms, not 200 ms.
TEST(Outage, OnlyTheFirstFailureIsNewsAndTheNextOutageStartsAtTheFirstPause) {
  const struct {
    const char* name;
    DeliveryResult outcome;
    bool retry, report;
    std::optional<std::chrono::milliseconds> due;  // after the attempt's start
  } steps[] = {
      {"accepted, no outage", DeliveryResult::done(), false, false, std::nullopt},
      {"refused: an outage starts", kRefused, true, true, 100ms},
      {"busy: the same outage", kBusy, true, false, 200ms},
      {"refused again", kRefused, true, false, 300ms},
      {"and again: the pause stays at its longest", kRefused, true, false, 300ms},
      {"accepted: the outage ends", DeliveryResult::done(), false, false, std::nullopt},
      {"busy: a new outage, at the first pause", kBusy, true, true, 100ms},
      {"forbidden: waiting will not mend it", kForbidden, false, true, std::nullopt},
      {"refused: news again, at the first pause", kRefused, true, true, 100ms},
      {"no reply: not retried, told", kNoReply, false, true, std::nullopt},
  };
  // The first pause and the longest one: repeated failures wait 100, 200, 300 and then 300 ms
  // again.
  Outage outage(100ms, 300ms);
  Outage::Clock::time_point started{};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    // An hour is far beyond any pause, so a due time counted from an earlier attempt would not
    // match.
    started += 1h;
    const Outage::Step step = outage.after(s.outcome, started);
    EXPECT_EQ(step.retry, s.retry);
    EXPECT_EQ(step.report, s.report);
    // An outage is ongoing exactly while a retry is due.
    EXPECT_EQ(outage.ongoing(), s.due.has_value());
    if (s.due) {
      EXPECT_EQ(outage.due(), started + *s.due);
    } else {
      EXPECT_EQ(outage.due(), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace tavelo
