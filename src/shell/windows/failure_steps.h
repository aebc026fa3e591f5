// The Windows window's own steps in failure messages: the window menu (the icon at the top
// left) leads to the pairing code; 清空 clears what an unanswered command may have typed; the
// page's address field takes the phone's address.
#pragma once

#include "devicelink/failure_text.h"

namespace tavelo::shell {

inline FailureSteps windowFailureSteps() {
  return {
      .signatureRefused = "请在手机上重新扫描配对二维码：点窗口左上角的图标，选“显示配对二维码…”。",
      .noReply = "请在手机上看一下；如果手机上的文字不对，按“清空”后重新输入。",
      .noKey = "还没有签名密钥。创建密钥并和手机配对：点窗口左上角的图标，选“显示配对二维码…”。",
      .emptyAddress = "请在上面的地址栏填写手机的 IP 地址。",
  };
}

}  // namespace tavelo::shell
