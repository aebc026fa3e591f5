#include <gtest/gtest.h>

#include "devicelink/failure_text.h"
#include "send/failure_steps.h"
#include "shell/gtk/failure_steps.h"
#include "shell/windows/failure_steps.h"

namespace tavelo {
namespace {

using platform::EndReason;

TEST(FailureText, TheFirstLineNamesTheCauseFromHowTheDeliveryEnded) {
  useFailureSteps({});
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
      {EndReason::ErrorStatus, 401, "手机没有接受这台电脑的签名。"},
      {EndReason::ErrorStatus, 403, "手机没有接受这台电脑的签名。"},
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

// Each program names a step that exists where its line is shown: F1 and the page's context menu
// in the Linux window, the window menu on Windows, tavelo-key in a terminal.
TEST(FailureText, EachProgramNamesItsOwnNextStep) {
  struct Case {
    const char* program;
    FailureSteps steps;
    std::string refused, noReply, noKey;
  } cases[] = {
      {"Linux window", gtkshell::windowFailureSteps(),
       "手机没有接受这台电脑的签名。请在手机上重新扫描配对二维码：按 F1，或在输入页上点右键选"
       "“显示配对二维码…”。",
       "命令已发出，但手机没有回复；文字可能已经输入。请在手机上看一下；如果手机上的文字不对，"
       "按“清空”后重新输入。",
       "还没有签名密钥。创建密钥并和手机配对：按 F1，或在输入页上点右键选“显示配对二维码…”。"},
      {"Windows window", shell::windowFailureSteps(),
       "手机没有接受这台电脑的签名。请在手机上重新扫描配对二维码：点窗口左上角的图标，选"
       "“显示配对二维码…”。",
       "命令已发出，但手机没有回复；文字可能已经输入。请在手机上看一下；如果手机上的文字不对，"
       "按“清空”后重新输入。",
       "还没有签名密钥。创建密钥并和手机配对：点窗口左上角的图标，选“显示配对二维码…”。"},
      {"tavelo-send", send::toolFailureSteps(),
       "手机没有接受这台电脑的签名。请用 tavelo-key public --qr 显示配对二维码，在手机上扫描。",
       "命令已发出，但手机没有回复；文字可能已经输入。请在手机上看一下；如果没有输入，再发送一次。",
       ""},
  };
  for (const auto& c : cases) {
    useFailureSteps(c.steps);
    EXPECT_EQ(deliveryFailureLine("a", EndReason::ErrorStatus, 401), c.refused) << c.program;
    EXPECT_EQ(deliveryFailureLine("a", EndReason::ErrorStatus, 403), c.refused) << c.program;
    EXPECT_EQ(deliveryFailureLine("a", EndReason::ClosedAfterSending, 0), c.noReply) << c.program;
    EXPECT_EQ(deliveryFailureLine("a", EndReason::TimedOutAfterSending, 0),
              "命令已发出，但手机没有在 5 秒内回复；文字可能已经输入。" + c.steps.noReply)
        << c.program;
    EXPECT_EQ(failureSteps().noKey, c.noKey) << c.program;
    // The other causes need no program's step.
    EXPECT_EQ(deliveryFailureLine("a", EndReason::ErrorStatus, 409),
              "电脑和手机的时间相差超过 5 分钟，手机拒绝了命令。请校准电脑的时间。")
        << c.program;
  }
  useFailureSteps({});
}

}  // namespace
}  // namespace tavelo
