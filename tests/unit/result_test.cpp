/*
 * Pins down how Error and Result carry success and failure: a table covers construction and
 * error(), then come the accessors and, in builds without NDEBUG, the stop on reading a missing
 * value.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/result.h"

namespace tavelo {
namespace {

// Relies on the implicit conversion from Error, so a check that passed still comes back as a
// failed Result: success without a value is not ok.
Result<int> fromCheck(Error check) {
  return check;
}

TEST(ErrorsAsValues, ResultIsOkExactlyWhenItHoldsAValue) {
  struct Case {
    const char* what;
    Result<int> result;
    bool ok;
    std::string message;  // of error(); empty when ok
  } cases[] = {
      {"a value", 7, true, ""},
      {"a zero value is still a value", 0, true, ""},
      {"a failed Error", fail("设备拒绝"), false, "设备拒绝"},
      {"a failed Error with no text", fail(""), false, ""},
      {"a success Error holds no value", Error(), false, Result<int>::kNoValueMessage},
      {"returned from a check that passed", fromCheck(Error()), false,
       Result<int>::kNoValueMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result.ok(), c.ok);
    // error() is callable in either state and gives a success Error when a value is held.
    EXPECT_EQ(c.result.error().failed(), !c.ok) << "exactly one of value and failure";
    EXPECT_EQ(c.result.error().message(), c.message);
  }
}

TEST(ErrorsAsValues, ErrorReadsAsTrueOnlyWhenFailed) {
  const Error success;
  const Error failure = fail("x");
  EXPECT_FALSE(success);
  EXPECT_FALSE(success.failed());
  EXPECT_TRUE(success.message().empty());
  EXPECT_TRUE(failure);
  EXPECT_TRUE(failure.failed());
  EXPECT_EQ(failure.message(), "x");
}

TEST(ErrorsAsValues, ValueIsReachableThroughEveryAccessor) {
  Result<std::string> r(std::string("你好"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), "你好");
  EXPECT_EQ(*r, "你好");
  // Two characters of three UTF-8 bytes each. The append that follows goes through -> to the
  // stored string itself, which the const view then shows.
  EXPECT_EQ(r->size(), 6u);
  r->append("!");
  const Result<std::string>& view = r;
  EXPECT_EQ(*view, "你好!");
  // A held false is a value: ok() says nothing about what the value is.
  const Result<bool> no = false;
  ASSERT_TRUE(no.ok());
  EXPECT_FALSE(*no);
}

#ifndef NDEBUG
// Debug and sanitizer builds stop at a read of a missing value and name the failure.
TEST(ErrorsAsValuesDeathTest, ReadingAFailedResultStopsWithItsMessage) {
  // Runs each death statement in a freshly started copy of the test program instead of a bare
  // fork, which is risky once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Result<std::string> failed = fail("地址无效");
  EXPECT_DEATH((void)failed.value(), "read the value of a failed Result: 地址无效");
  EXPECT_DEATH((void)*failed, "failed Result");
  EXPECT_DEATH((void)failed->size(), "failed Result");
  const Result<std::string> empty = Error();
  EXPECT_DEATH((void)*empty, "a Result was built from a success Error");
}
#endif

}  // namespace
}  // namespace tavelo
