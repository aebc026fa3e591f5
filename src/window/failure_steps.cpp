#include "window/failure_steps.h"

namespace tavelo {

FailureSteps windowFailureSteps(std::string_view toPairing) {
  const std::string pairing = std::string(toPairing) + "。";
  return {
      .signatureRefused = "请在手机上重新扫描配对二维码：" + pairing,
      // 清空 clears what an unanswered command may have typed.
      .noReply = "请在手机上看一下；如果手机上的文字不对，按“清空”后重新输入。",
      .noKey = "还没有签名密钥。创建密钥并和手机配对：" + pairing,
      .emptyAddress = "请在上面的地址栏填写手机的 IP 地址。",
  };
}

}  // namespace tavelo
