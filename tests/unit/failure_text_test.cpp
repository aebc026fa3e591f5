#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicelink/endpoint.h"
#include "devicelink/failure_text.h"
#include "devicelink/post_signed.h"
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
    std::string refused, noReply, noKey, emptyAddress;
  } cases[] = {
      {"Linux window", gtkshell::windowFailureSteps(),
       "手机没有接受这台电脑的签名。请在手机上重新扫描配对二维码：按 F1，或在输入页上点右键选"
       "“显示配对二维码…”。",
       "命令已发出，但手机没有回复；文字可能已经输入。请在手机上看一下；如果手机上的文字不对，"
       "按“清空”后重新输入。",
       "还没有签名密钥。创建密钥并和手机配对：按 F1，或在输入页上点右键选“显示配对二维码…”。",
       "IP地址不能为空。请在上面的地址栏填写手机的 IP 地址。"},
      {"Windows window", shell::windowFailureSteps(),
       "手机没有接受这台电脑的签名。请在手机上重新扫描配对二维码：点窗口左上角的图标，选"
       "“显示配对二维码…”。",
       "命令已发出，但手机没有回复；文字可能已经输入。请在手机上看一下；如果手机上的文字不对，"
       "按“清空”后重新输入。",
       "还没有签名密钥。创建密钥并和手机配对：点窗口左上角的图标，选“显示配对二维码…”。",
       "IP地址不能为空。请在上面的地址栏填写手机的 IP 地址。"},
      {"tavelo-send", send::toolFailureSteps(),
       "手机没有接受这台电脑的签名。请用 tavelo-key public --qr 显示配对二维码，在手机上扫描。",
       "命令已发出，但手机没有回复；文字可能已经输入。请在手机上看一下；如果没有输入，再发送一次。",
       "", "IP地址不能为空。请用 --ip 指定手机的地址。"},
      {"tavelo-send --json", send::messageFailureSteps(),
       "手机没有接受这台电脑的签名。请用 tavelo-key public --qr 显示配对二维码，在手机上扫描。",
       "命令已发出，但手机没有回复；文字可能已经输入。请在手机上看一下；如果没有输入，再发送一次。",
       "", "IP地址不能为空。请在消息的 \"ip\" 字段填写手机的地址。"},
      // A program without steps says the address's own words alone.
      {"none",
       {},
       "手机没有接受这台电脑的签名。",
       "命令已发出，但手机没有回复；文字可能已经输入。",
       "",
       "IP地址不能为空"},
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
    // An empty address names the program's way to give one, on the first line, whichever
    // check finds it empty: before the key is read, or after the prefix is taken off.
    for (const char* address : {"", " \u3000 ", "http://", ":8080"}) {
      const DeliveryResult sent = postSignedReport(address, "POST", "/insert", {{"text", "x"}});
      EXPECT_EQ(sent.error.parts(), std::vector<std::string>{c.emptyAddress})
          << c.program << " [" << address << "]";
      EXPECT_EQ(sent.error.kind(), ErrorKind::AddressEmpty) << c.program;
      EXPECT_EQ(sent.reason, EndReason::NotSent);
    }
    // The other causes need no program's step.
    EXPECT_EQ(deliveryFailureLine("a", EndReason::ErrorStatus, 409),
              "电脑和手机的时间相差超过 5 分钟，手机拒绝了命令。请校准电脑的时间。")
        << c.program;
  }
  useFailureSteps({});
}

// The kind a delivery's failure carries is read from its end and status, as the first line is.
TEST(FailureText, OnlyARefusedSignatureGivesADeliveryFailureAKind) {
  for (long status : {401L, 403L}) {
    EXPECT_EQ(deliveryErrorKind(EndReason::ErrorStatus, status), ErrorKind::SignatureRefused);
  }
  for (long status : {400L, 404L, 408L, 409L, 429L, 500L, 503L, 302L}) {
    EXPECT_EQ(deliveryErrorKind(EndReason::ErrorStatus, status), ErrorKind::Other) << status;
  }
  for (EndReason reason :
       {EndReason::NotSent, EndReason::ConnectFailed, EndReason::ConnectTimedOut,
        EndReason::PartialUpload, EndReason::TimedOutAfterSending, EndReason::ClosedAfterSending}) {
    EXPECT_EQ(deliveryErrorKind(reason, 0), ErrorKind::Other) << platform::describe(reason);
  }
  EXPECT_EQ(explainedFailure("a", "b", ErrorKind::SignatureRefused).kind(),
            ErrorKind::SignatureRefused);
  EXPECT_EQ(explainedFailure("a", "b").kind(), ErrorKind::Other);
}

// Each refusal of an address says which check refused it, whatever its words.
TEST(FailureText, AddressFailuresCarryTheirKind) {
  useFailureSteps({});
  for (const char* address : {"", "http://", "/", ":8080", "HTTP:///"}) {
    EXPECT_EQ(parseDeviceAddress(address).error().kind(), ErrorKind::AddressEmpty) << address;
  }
  for (const char* address : {"ftp://1.2.3.4", "1.2.3.4:0", "1.2.3.4:x", "0x7f.0.0.1", "ph one",
                              "fe80::1%eth0", "fe80::1:5050"}) {
    const auto parsed = parseDeviceAddress(address);
    ASSERT_FALSE(parsed.ok()) << address;
    EXPECT_EQ(parsed.error().kind(), ErrorKind::AddressRefused) << address;
  }
}

}  // namespace
}  // namespace tavelo
