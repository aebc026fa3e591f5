/*
 * Loads the public key from a file or, without one, derives it from the desktop's own key. File
 * text is trimmed, split at the first PEM marker, and each part goes to its own parser;
 * loadVerifyingKey wraps any parse failure with the file name and the accepted forms.
 */
#include "verifying_key.h"

#include <algorithm>

#include "core/text/base64.h"
#include "core/text/utf8.h"
#include "devicelink/signing_key.h"
#include "platform/files.h"

namespace tavelo::device {
namespace {

constexpr std::string_view kPemBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kPemEnd = "-----END PUBLIC KEY-----";
constexpr std::string_view kAcceptedForms =
    "文件里应是 tavelo-key public 打印的内容：一行 base64 公钥、PEM 公钥块，或两者（base64 "
    "行在前）。";

bool hasInnerWhiteSpace(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
}

Result<crypto::PublicPoint> pointFromBase64(std::string_view line) {
  // Callers trim first, so white space found here lies inside the text, as when two lines were
  // pasted; this check gives that its own message before decoding.
  if (hasInnerWhiteSpace(line)) return fail("不是一行 base64 公钥（其中有空白或换行）");
  auto bytes = base64Decode(line);
  if (!bytes.ok()) return fail("不是 base64 公钥（" + bytes.error().message() + "）");
  crypto::PublicPoint q{};
  // The copy below fills a fixed-size point, so the length must match exactly.
  if (bytes->size() != q.size()) {
    return fail("base64 公钥解码后应为 65 字节的 P-256 公钥点，当前 " +
                std::to_string(bytes->size()) + " 字节");
  }
  std::copy(bytes->begin(), bytes->end(), q.begin());
  if (!crypto::isValidP256Point(q)) return fail("base64 公钥不是 P-256 曲线上的点");
  return q;
}

// Exactly one block, with nothing after it: OpenSSL on its own would skip text around it.
Result<crypto::PublicPoint> pointFromPem(std::string_view block) {
  if (!block.starts_with(kPemBegin)) return fail("PEM 块不是 PUBLIC KEY 公钥块");
  const auto end = block.find(kPemEnd);
  if (end == std::string_view::npos) return fail("PEM 公钥块没有结束行 " + std::string(kPemEnd));
  // end is the first end marker, so a second block fails here too.
  if (end + kPemEnd.size() != block.size()) return fail("PEM 公钥块后面还有其他内容");
  auto q = crypto::publicPointFromPem(block);
  if (!q.ok()) return fail("PEM 公钥块无法读取（" + q.error().message() + "）");
  return q;
}

// The file's content; a failure says what is wrong with it.
Result<crypto::PublicPoint> parsePublicKeyText(std::string_view text) {
  text = trimWhiteSpace(text);
  if (text.empty()) return fail("文件是空的");
  // The shorter marker also catches other kinds of PEM block, which pointFromPem then refuses by
  // name instead of their being reported as bad base64.
  const auto pem = text.find("-----BEGIN");
  if (pem == std::string_view::npos) return pointFromBase64(text);
  if (pem > 0 && text[pem - 1] != '\n') return fail("PEM 块的开始行前面有其他内容");
  auto fromPem = pointFromPem(text.substr(pem));
  // With pem == 0 no line precedes the block, so there is nothing to compare.
  if (!fromPem.ok() || pem == 0) return fromPem;
  auto fromLine = pointFromBase64(trimWhiteSpace(text.substr(0, pem)));
  if (!fromLine.ok()) return fail("PEM 块前面的一行：" + fromLine.error().message());
  if (*fromLine != *fromPem) return fail("base64 公钥和 PEM 公钥块不是同一个密钥");
  return fromPem;
}

}  // namespace

Result<crypto::PublicPoint> loadVerifyingKey(const std::optional<std::string>& file) {
  if (!file) {
    auto key = desktopPrivateKey();
    if (!key.ok()) return key.error();
    return key->publicPoint();
  }
  auto content = platform::readFileIfExists(*file);
  if (!content.ok()) return fail("无法读取公钥文件 " + *file + "：" + content.error().message());
  // A missing file is a successful read with an empty optional, hence the separate check.
  if (!content->has_value()) return fail("找不到公钥文件 " + *file);
  auto q = parsePublicKeyText(**content);
  if (!q.ok()) {
    return fail("公钥文件 " + *file + " 不可用：" + q.error().message() + "。" +
                std::string(kAcceptedForms));
  }
  return q;
}

}  // namespace tavelo::device
