#include "devicelink/post_signed.h"

#include "core/json/json_writer.h"
#include "core/text/utf8.h"
#include "devicelink/endpoint.h"
#include "devicelink/failure_text.h"
#include "devicelink/signing.h"
#include "devicelink/signing_key_cache.h"

namespace tavelo {

std::string_view nextRequestPiece(std::string_view rest) {
  std::size_t cut = jsonPrefixFitting(rest, kTextBytesPerRequest);
  if (cut == 0 && !rest.empty()) cut = decodeUtf8At(rest, 0).len;
  return rest.substr(0, cut);
}

namespace {

// Key, signing and URL errors all come before anything is sent.
DeliveryResult notSent(Error error) {
  return DeliveryResult::notSent(std::move(error));
}

}  // namespace

DeliveryResult postSignedReport(std::string_view address, std::string_view method,
                                std::string_view path, const Payload& payload) {
  if (address.empty()) return notSent(emptyAddressFailure());
  // The address is checked once, before the key is read: an address the HTTP client could
  // read as another host, port or path is refused before anything is signed.
  auto endpoint = parseDeviceAddress(address);
  if (!endpoint.ok()) return notSent(endpoint.error());
  return postSignedReport(*endpoint, address, method, path, payload);
}

DeliveryResult postSignedReport(const DeviceEndpoint& endpoint, std::string_view typed,
                                std::string_view method, std::string_view path,
                                const Payload& payload) {
  auto key = commandSigningKey();
  if (!key.ok()) {
    // A window creates the key itself: its own step replaces the console's advice.
    const std::string& noKey = failureSteps().noKey;
    if (!noKey.empty() && key.error().kind() == ErrorKind::KeyMissing) {
      return notSent(fail(noKey, ErrorKind::KeyMissing));
    }
    return notSent(key.error());
  }
  auto body = signedBody(**key, method, path, payload);
  if (!body.ok()) return notSent(body.error());
  auto exchange = platform::httpExchange({.method = std::string(method),
                                          .url = endpointURL(endpoint, path),
                                          .contentType = std::string(kJsonContentType),
                                          .body = writeJsonObject(*body),
                                          .timeoutMs = kDeviceTimeoutMs,
                                          .maxErrorBody = 1024});
  DeliveryResult result{{}, exchange.outcome.delivery, exchange.outcome.reason};
  const auto& reply = exchange.reply;
  std::string technical;
  if (!reply.ok()) {
    technical = reply.error().message();
  } else if (reply->status < 200 || reply->status > 299) {
    result.status = reply->status;
    technical = std::string(method) + " " + std::string(path) + " failed: ";
    // The phone's words stay on the error's own line and can't pose as the program's.
    technical += singleLineSafe(reply->statusText);
    technical += " ";
    technical += singleLineSafe(trimWhiteSpace(reply->body));
  } else {
    return result;
  }
  result.error =
      explainedFailure(deliveryFailureLine(trimWhiteSpace(typed), result.reason, result.status),
                       std::move(technical), deliveryErrorKind(result.reason, result.status));
  return result;
}

Error postSigned(std::string_view address, std::string_view method, std::string_view path,
                 const Payload& payload) {
  return postSignedReport(address, method, path, payload).error;
}

}  // namespace tavelo
