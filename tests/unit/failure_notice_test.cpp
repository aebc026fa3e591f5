// The window's failure notice as its strip shows it: the first failure whole, the later ones
// counted, closed by the phone's next acceptance or by the user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/page_message_queue.h"
#include "devicelink/endpoint.h"
#include "devicelink/failure_text.h"
#include "devicelink/signing_key.h"
#include "window/failure_notice.h"

namespace tavelo {
namespace {

// Replays each case on a fresh notice while a small model in the test, the flag `open` and the
// count `expectedChanges`, works out how often the callback should run. What the notice shows is
// read only once, after the last step, so a case proves its final state and its number of changes,
// not the content in between.
TEST(FailureNotice, ShowsTheFirstFailureWholeAndCountsTheRest) {
  struct Step {
    enum { kFail, kAccepted, kUserClosed } what;
    std::vector<std::string> parts;  // for kFail
  };
  const std::vector<std::string> refused = {"连接不到手机（a）。…", "Connection refused"};
  // Three parts here against two in `refused`, so the cases also show that the number of parts is
  // not fixed and that the parts of a counted failure never mix into those shown.
  const std::vector<std::string> partly = {"连接中断，命令没有送达手机。", "curl: (55) x",
                                           "这段文字共 9 个字符，前 3 个已送达手机。"};
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // In the order open, parts, more. A bare {} therefore means closed, with no parts and a count
    // of 0, so closing must also clear the text and the count.
    NoticeContent expected;
  } cases[] = {
      {"closed at first", {}, {}},
      {"one failure with its three parts", {{Step::kFail, partly}}, {true, partly, 0}},
      {"later failures counted, the first kept",
       {{Step::kFail, refused}, {Step::kFail, partly}, {Step::kFail, {"IP地址不能为空"}}},
       {true, refused, 2}},
      {"the phone accepting closes it", {{Step::kFail, refused}, {Step::kAccepted, {}}}, {}},
      {"an acceptance while closed changes nothing",
       {{Step::kAccepted, {}}, {Step::kFail, partly}},
       {true, partly, 0}},
      {"a failure after the user closed it opens it again with that failure",
       {{Step::kFail, refused},
        {Step::kFail, refused},
        {Step::kUserClosed, {}},
        {Step::kFail, partly}},
       {true, partly, 0}},
  };
  for (const auto& c : cases) {
    int changes = 0;
    FailureNotice notice([&] { ++changes; });
    // Kept apart from `changes`: this one is the prediction, the other is what the callback really
    // counted.
    int expectedChanges = 0;
    bool open = false;
    for (const auto& step : c.steps) {
      switch (step.what) {
        case Step::kFail:
          notice.report(fail(step.parts));
          // A failure counts as a change even when the notice is already open, because the number
          // of further failures grows. Three failures in a row give 3 changes and a `more` of 2,
          // since the first is shown and not counted.
          ++expectedChanges;
          open = true;
          break;
        case Step::kAccepted:
          notice.phoneAccepted();
          // Adds 1 only if the notice was open. An acceptance that comes first adds 0, so that
          // case expects 1 change in all, from the failure after it.
          expectedChanges += open;
          open = false;
          break;
        case Step::kUserClosed:
          notice.close();
          // The same rule as for an acceptance: closing tells the window only if there was
          // something to close.
          expectedChanges += open;
          open = false;
          break;
      }
    }
    const NoticeContent shown = notice.content();
    EXPECT_EQ(shown.open, c.expected.open) << c.name;
    EXPECT_EQ(shown.parts, c.expected.parts) << c.name;
    EXPECT_EQ(shown.more, c.expected.more) << c.name;
    EXPECT_EQ(changes, expectedChanges) << c.name << ": the window was not told of each change";
  }
}

// Failures as the checks and the delivery make them: their kinds come from where they failed.
Error delivered(platform::EndReason reason, long status, const char* technical) {
  // The line for the user and the kind are both worked out from the same reason and status, so a
  // test failure cannot carry a text about one cause and the kind of another.
  return explainedFailure(deliveryFailureLine("192.168.1.10", reason, status), technical,
                          deliveryErrorKind(reason, status));
}
// Only replies with an error status carry a status number; the failures built directly with
// `delivered` pass 0.
Error replied(long status) {
  return delivered(platform::EndReason::ErrorStatus, status, "POST /input failed: x");
}

// One sample of each failure, split by what `asksForUserAction` should say of it. The tests below
// list these members by hand in two groups, so a new member is checked only once it is added to
// those lists as well.
struct Failures {
  // They pass by themselves.
  Error unreachable = delivered(platform::EndReason::ConnectFailed, 0, "Connection refused");
  Error partlySent = delivered(platform::EndReason::PartialUpload, 0, "curl: (55) x");
  Error noReply = delivered(platform::EndReason::TimedOutAfterSending, 0, "curl: (28) x");
  Error closed = delivered(platform::EndReason::ClosedAfterSending, 0, "curl: (52) x");
  Error notMade = delivered(platform::EndReason::NotSent, 0, "curl: (3) x");
  Error timeout408 = replied(408), busy429 = replied(429), busy503 = replied(503);
  Error clockSkew409 = replied(409), notFound404 = replied(404);
  // This failure and the next are not made by `delivered`, so their kinds are given outright.
  Error waited = fail(waitedTooLongLine(), ErrorKind::CommandExpired);
  Error queueFull = fail(queueFullLine(), ErrorKind::QueueFull);
  // Made without a kind, so it stands for the failures of kind Other, which must not ask for
  // action.
  Error unknownAction = fail("unknown action: x");
  // They ask for the user's action.
  Error refused401 = replied(401), refused403 = replied(403);
  // Taken from the address check itself, so the kind tested is the one a user's typing produces:
  // this text is empty after its prefix, and the next has port 0, which is refused.
  Error emptyAddress = parseDeviceAddress("http://").error();
  Error refusedAddress = parseDeviceAddress("192.168.1.10:0").error();
  Error keyMissing = signingKeyMissing();
  Error keyUnreadable = parsePrivateKeyText("AAAA").error();
};

TEST(FailureNotice, OnlyTheFailuresThatLastUntilTheUserActsAskForAction) {
  const Failures f;
  for (const Error* e : {&f.refused401, &f.refused403, &f.emptyAddress, &f.refusedAddress,
                         &f.keyMissing, &f.keyUnreadable}) {
    EXPECT_TRUE(asksForUserAction(*e)) << e->message();
  }
  for (const Error* e :
       {&f.unreachable, &f.partlySent, &f.noReply, &f.closed, &f.notMade, &f.timeout408, &f.busy429,
        &f.busy503, &f.clockSkew409, &f.notFound404, &f.waited, &f.queueFull, &f.unknownAction}) {
    EXPECT_FALSE(asksForUserAction(*e)) << e->message();
  }
}

// A failure the user must act on takes the place of one that passes by itself, which is then
// counted with the others; otherwise the first failure stays.
TEST(FailureNotice, AFailureThatAsksForActionIsNeverHiddenBehindOneThatPasses) {
  // Must outlive the cases, which hold pointers to its members and not copies.
  const Failures f;
  enum What { kFail, kAccepted, kUserClosed };
  struct Step {
    What what;
    const Error* error = nullptr;
  };
  // Stores the address of its argument, so pass only members of `f`; a temporary would be gone
  // before the step is replayed.
  const auto failed = [](const Error& e) { return Step{kFail, &e}; };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const Error* shown;
    // Failures reported since the notice last opened, less the one shown. With unreachable twice,
    // busy429, keyMissing and unreachable again, 5 are reported and 4 counted: the replaced
    // failure joins the count and the one replacing it does not.
    std::uint64_t more;
  } cases[] = {
      {"503, then 401: the 401 shows", {failed(f.busy503), failed(f.refused401)}, &f.refused401, 1},
      {"401, then 503: the 401 stays", {failed(f.refused401), failed(f.busy503)}, &f.refused401, 1},
      {"a later action-needing failure is counted behind the first",
       {failed(f.unreachable), failed(f.refused403), failed(f.emptyAddress), failed(f.noReply)},
       &f.refused403,
       3},
      {"the count goes on across the replacement",
       {failed(f.unreachable), failed(f.unreachable), failed(f.busy429), failed(f.keyMissing),
        failed(f.unreachable)},
       &f.keyMissing,
       4},
      {"passing failures only: the first stays",
       {failed(f.noReply), failed(f.busy503), failed(f.waited)},
       &f.noReply,
       2},
      {"action-needing only: the first stays",
       {failed(f.keyUnreadable), failed(f.refused401)},
       &f.keyUnreadable,
       1},
      {"after the phone accepted, a passing failure shows again and gives way again",
       {failed(f.refused401), {kAccepted}, failed(f.busy503), failed(f.refusedAddress)},
       &f.refusedAddress,
       1},
      {"after the user closed it, the next failure shows whatever came before",
       {failed(f.emptyAddress), {kUserClosed}, failed(f.unreachable)},
       &f.unreachable,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int changes = 0;
    FailureNotice notice([&] { ++changes; });
    for (const auto& step : c.steps) {
      if (step.what == kFail) notice.report(*step.error);
      if (step.what == kAccepted) notice.phoneAccepted();
      if (step.what == kUserClosed) notice.close();
    }
    const NoticeContent shown = notice.content();
    // Holds for every case because each ends with a failure; a case ending in an acceptance or a
    // close would need its own expectation.
    EXPECT_TRUE(shown.open);
    EXPECT_EQ(shown.parts, c.shown->parts());
    EXPECT_EQ(shown.more, c.more);
    // One change for each step, which works because every acceptance or close in these cases meets
    // an open notice. A step that changes nothing would break this equality.
    EXPECT_EQ(changes, static_cast<int>(c.steps.size()));
  }

  // Every failure that asks for action replaces every one that does not.
  for (const Error* passing :
       {&f.unreachable, &f.partlySent, &f.noReply, &f.closed, &f.notMade, &f.timeout408, &f.busy429,
        &f.busy503, &f.clockSkew409, &f.notFound404, &f.waited, &f.queueFull, &f.unknownAction}) {
    // Each pair gets a fresh notice and both orders are tried on it: the passing failure is
    // replaced and counted, giving 1, then reported again behind the acting one, giving 2.
    for (const Error* acting : {&f.refused401, &f.refused403, &f.emptyAddress, &f.refusedAddress,
                                &f.keyMissing, &f.keyUnreadable}) {
      FailureNotice notice([] {});
      notice.report(*passing);
      notice.report(*acting);
      EXPECT_EQ(notice.content().parts, acting->parts()) << passing->message();
      EXPECT_EQ(notice.content().more, 1u);
      notice.report(*passing);
      EXPECT_EQ(notice.content().parts, acting->parts()) << passing->message();
      EXPECT_EQ(notice.content().more, 2u);
    }
  }
}

// Notices about the page itself: shown in place of the command failures, the latest first, each
// closed by its key or by the user; the command failures wait underneath, counted as before.
TEST(FailureNotice, PageNoticesShowOverTheCommandFailuresAndAreNeverCounted) {
  const std::vector<std::string> hangs = {"页面没有响应"};
  const std::vector<std::string> reloaded = {"页面出错", "HRESULT 0x1"};
  const std::vector<std::string> refused = {"连接不到手机。", "Connection refused"};
  const std::vector<std::string> busy = {"手机忙。", "503"};
  enum What { kPage, kClosePage, kFail, kAccepted, kUserClosed };
  struct Step {
    What what;
    // Names the page notice to show or close; the other kinds of step ignore it.
    int key = 0;
    // Required for kPage and kFail, which dereference it; the other steps leave it null.
    const std::vector<std::string>* parts = nullptr;
    // Written by hand for each step, not modelled as in the first test. It stays true for a
    // failure or an acceptance underneath a page notice, where the window is told although the
    // notice on top is the same; it is false for a close that finds nothing to close.
    bool changes = true;  // whether the window is told
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    NoticeContent expected;
  } cases[] = {
      {"a page notice alone", {{kPage, 1, &hangs}}, {true, hangs, 0}},
      {"closed by its key", {{kPage, 1, &hangs}, {kClosePage, 1}}, {}},
      {"another key closes nothing",
       {{kPage, 1, &hangs}, {kClosePage, 2, nullptr, false}},
       {true, hangs, 0}},
      {"the latest shows; closing it shows the one before",
       {{kPage, 1, &hangs}, {kPage, 2, &reloaded}, {kClosePage, 2}},
       {true, hangs, 0}},
      {"the same key again replaces it and shows it first",
       {{kPage, 1, &hangs}, {kPage, 2, &reloaded}, {kPage, 1, &busy}},
       {true, busy, 0}},
      {"over command failures, which are counted underneath and show when it closes",
       {{kFail, 0, &refused}, {kPage, 1, &hangs}, {kFail, 0, &busy}, {kClosePage, 1}},
       {true, refused, 1}},
      {"the phone accepting leaves it",
       {{kPage, 1, &hangs}, {kFail, 0, &refused}, {kAccepted}, {kClosePage, 1}},
       {}},
      {"the user closes the page notice shown, then the failures",
       {{kFail, 0, &refused},
        {kPage, 1, &hangs},
        {kPage, 2, &reloaded},
        {kUserClosed},
        {kUserClosed}},
       {true, refused, 0}},
      {"never counted as a failure",
       {{kFail, 0, &refused},
        {kPage, 1, &hangs},
        {kClosePage, 1},
        {kPage, 2, &reloaded},
        {kClosePage, 2}},
       {true, refused, 0}},
      {"the user closing everything",
       {{kPage, 1, &hangs}, {kUserClosed}, {kUserClosed, 0, nullptr, false}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int changes = 0;
    FailureNotice notice([&] { ++changes; });
    int expectedChanges = 0;
    for (const auto& step : c.steps) {
      switch (step.what) {
        case kPage:
          notice.showPageNotice(step.key, *step.parts);
          break;
        case kClosePage:
          notice.closePageNotice(step.key);
          break;
        case kFail:
          notice.report(fail(*step.parts));
          break;
        case kAccepted:
          notice.phoneAccepted();
          break;
        case kUserClosed:
          // Takes away only what is on top. With one failure and page notices 1 and 2, the first
          // close uncovers notice 1 and the second uncovers the failure, still with a count of 0.
          notice.close();
          break;
      }
      expectedChanges += step.changes;
    }
    const NoticeContent shown = notice.content();
    EXPECT_EQ(shown.open, c.expected.open);
    EXPECT_EQ(shown.parts, c.expected.parts);
    EXPECT_EQ(shown.more, c.expected.more);
    EXPECT_EQ(changes, expectedChanges) << "the window was not told of each change";
  }
}

TEST(FailureNotice, TheCountLine) {
  // The wording is the same for one and for many, and the number below has no thousands separator.
  EXPECT_EQ(moreFailuresLine(1), "另有 1 个命令失败");
  EXPECT_EQ(moreFailuresLine(1234), "另有 1234 个命令失败");
}

// A failure's parts travel as given: a line break inside a device's quoted words is no new part.
TEST(FailureNotice, PartsAreCarriedAsGivenNotSplitAtLineBreaks) {
  const Error e = fail(std::vector<std::string>{"第一行", "a\nb"}).withPart("第三行");
  EXPECT_EQ(e.parts(), (std::vector<std::string>{"第一行", "a\nb", "第三行"}));
  // The message joins the parts with line breaks, so these three parts read as four lines. The
  // parts cannot be recovered from the message, which is why they are compared on their own.
  EXPECT_EQ(e.message(), "第一行\na\nb\n第三行");
  EXPECT_EQ(fail("一行").parts(), std::vector<std::string>{"一行"});
}

// A failure keeps its kind through every change of its text; success has none.
TEST(FailureNotice, AFailureKeepsItsKind) {
  const Error e = fail(std::vector<std::string>{"第一行", "技术"}, ErrorKind::SignatureRefused);
  EXPECT_EQ(e.withPart("第三行").kind(), ErrorKind::SignatureRefused);
  EXPECT_EQ(e.withKind(ErrorKind::KeyMissing).kind(), ErrorKind::KeyMissing);
  // `e` is const, so `withKind` and `withPart` return a changed copy; the new kind must leave the
  // parts as they were.
  EXPECT_EQ(e.withKind(ErrorKind::KeyMissing).parts(), e.parts());
  EXPECT_EQ(fail("一行").kind(), ErrorKind::Other);
  EXPECT_EQ(Error().kind(), ErrorKind::Other);
  // A default Error means success, and giving it a kind must not turn it into a failure.
  EXPECT_FALSE(Error().withKind(ErrorKind::KeyMissing).failed());
  const Result<int> noValue{Error()};
  EXPECT_EQ(noValue.error().kind(), ErrorKind::Other);
}

}  // namespace
}  // namespace tavelo
