#include "devicelink/post_signed.h"

#include "core/json/json_writer.h"
#include "core/text/utf8.h"
#include "devicelink/endpoint.h"
#include "devicelink/signing.h"
#include "platform/http.h"

namespace tavelo {

Error postSigned(std::string_view address, std::string_view method, std::string_view path,
                 const Payload& payload) {
  if (address.empty()) return fail(std::string(kEmptyAddressMessage));
  // An address that would send the signed body to another host is refused before signing.
  if (auto err = checkAddressParts(address)) return err;
  auto key = desktopPrivateKey();
  if (!key.ok()) return key.error();
  auto body = signedBody(*key, method, path, payload);
  if (!body.ok()) return body.error();
  // The address is checked again only after signing, as the device protocol's error order has it.
  auto url = endpointURL(address, path);
  if (!url.ok()) return url.error();

  auto reply = platform::httpRequest({.method = std::string(method),
                                      .url = std::move(*url),
                                      .contentType = std::string(kJsonContentType),
                                      .body = writeJsonObject(*body),
                                      .timeoutMs = kDeviceTimeoutMs,
                                      .maxErrorBody = 1024});
  if (!reply.ok()) return reply.error();
  if (reply->status >= 200 && reply->status <= 299) return {};
  std::string message(method);
  message += " ";
  message += path;
  message += " failed: ";
  message += reply->statusText;
  message += " ";
  message += trimWhiteSpace(reply->body);
  return fail(std::move(message));
}

}  // namespace tavelo
