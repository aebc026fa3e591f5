#include <gtest/gtest.h>

#include "devicelink/failure_text.h"

namespace tavelo {
namespace {

using platform::EndReason;

TEST(FailureText, TheFirstLineNamesTheCauseFromHowTheDeliveryEnded) {
  struct Case {
    EndReason reason;
    long status;
    std::string line;
  } cases[] = {
      {EndReason::ConnectFailed, 0,
       "连接不到手机（192.168.1.10:5050）。请确认手机端已打开、和电脑在同一个网络，并检查 IP "
       "地址。"},
      {EndReason::ConnectTimedOut, 0,
       "连接不到手机（192.168.1.10:5050）。请确认手机端已打开、和电脑在同一个网络，并检查 IP "
       "地址。"},
      {EndReason::PartialUpload, 0, "连接中断，命令没有送达手机。"},
      {EndReason::TimedOutAfterSending, 0,
       "命令已发出，但手机没有在 5 秒内回复；文字可能已经输入。"},
      {EndReason::ClosedAfterSending, 0, "命令已发出，但手机没有回复；文字可能已经输入。"},
      {EndReason::NotSent, 0, "命令没有发出：本机无法建立这个请求。"},
      {EndReason::ErrorStatus, 401, std::string(kSignatureRefusedLine)},
      {EndReason::ErrorStatus, 403, std::string(kSignatureRefusedLine)},
      {EndReason::ErrorStatus, 409,
       "电脑和手机的时间相差超过 5 分钟，手机拒绝了命令。请校准电脑的时间。"},
      {EndReason::ErrorStatus, 404, "手机拒绝了这条命令。"},
      {EndReason::ErrorStatus, 500, "手机拒绝了这条命令。"},
      {EndReason::ErrorStatus, 302, "手机拒绝了这条命令。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deliveryFailureLine("192.168.1.10:5050", c.reason, c.status), c.line)
        << platform::describe(c.reason) << " " << c.status;
  }
}

}  // namespace
}  // namespace tavelo
