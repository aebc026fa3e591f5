// tavelo-send's own steps in failure messages: in a terminal, tavelo-key shows the pairing
// code, and an unanswered command is sent again by hand. A missing key keeps its own advice
// (tavelo-key generate).
#pragma once

#include "devicelink/failure_text.h"

namespace tavelo::send {

inline FailureSteps toolFailureSteps() {
  return {
      .signatureRefused = "请用 tavelo-key public --qr 显示配对二维码，在手机上扫描。",
      .noReply = "请在手机上看一下；如果没有输入，再发送一次。",
      .noKey = {},
  };
}

}  // namespace tavelo::send
