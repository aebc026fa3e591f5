// tavelo-send's own steps in failure messages: in a terminal, tavelo-key shows the pairing
// code, an unanswered command is sent again by hand, and --ip names the phone. A missing key
// keeps its own advice (tavelo-key generate).
#pragma once

#include "devicelink/failure_text.h"

namespace tavelo::send {

inline FailureSteps toolFailureSteps() {
  return {
      .signatureRefused = "请用 tavelo-key public --qr 显示配对二维码，在手机上扫描。",
      .noReply = "请在手机上看一下；如果没有输入，再发送一次。",
      .noKey = {},
      .emptyAddress = "请用 --ip 指定手机的地址。",
  };
}

// A message given whole (--json) carries its own address, and --ip is not taken with it.
inline FailureSteps messageFailureSteps() {
  FailureSteps steps = toolFailureSteps();
  steps.emptyAddress = "请在消息的 \"ip\" 字段填写手机的地址。";
  return steps;
}

}  // namespace tavelo::send
