#include "verifying_key.h"

#include <algorithm>

#include "core/text/base64.h"
#include "core/text/utf8.h"
#include "devicelink/signing_key.h"
#include "platform/files.h"

namespace tavelo::device {

Result<crypto::PublicPoint> loadVerifyingKey(const std::optional<std::string>& file) {
  if (!file) {
    auto key = desktopPrivateKey();
    if (!key.ok()) return key.error();
    return key->publicPoint();
  }
  auto content = platform::readFileIfExists(*file);
  if (!content.ok()) return content.error();
  if (!content->has_value()) return fail("public key file not found: " + *file);
  const std::string_view text = trimWhiteSpace(**content);
  if (text.starts_with("-----BEGIN")) {
    auto q = crypto::publicPointFromPem(text);
    if (!q.ok()) return fail(*file + ": " + q.error().message());
    return q;
  }
  auto bytes = base64Decode(text);
  crypto::PublicPoint q{};
  if (!bytes.ok() || bytes->size() != q.size()) {
    return fail(*file + ": expected a PEM public key or base64 of a 65-byte P-256 point");
  }
  std::copy(bytes->begin(), bytes->end(), q.begin());
  if (!crypto::isValidP256Point(q)) return fail(*file + ": not a point on P-256");
  return q;
}

}  // namespace tavelo::device
