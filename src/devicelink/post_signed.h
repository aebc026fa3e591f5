// The one road to the phone: a signed JSON body in an HTTP POST, judged by its status.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "core/payload.h"
#include "core/result.h"
#include "devicelink/endpoint.h"
#include "platform/http.h"

namespace tavelo {

inline constexpr std::string_view kJsonContentType = "application/json;charset=UTF-8";
inline constexpr long kDeviceTimeoutMs = 5000;
// Every request body stays under 32 KiB, so a phone with a small body limit takes any text: a
// longer text travels as several requests, each with at most this much escaped text, which
// leaves room for the signed fields.
inline constexpr std::size_t kMaxBodyBytes = 32 * 1024;
inline constexpr std::size_t kTextBytesPerRequest = 30 * 1024;
// The next piece of a long text: as much of `rest`'s front as one request carries, cut between
// code points, and never nothing while rest is not empty.
std::string_view nextRequestPiece(std::string_view rest);

using platform::Delivery;
using platform::EndReason;

// One command's fate: the error the user sees (empty on success: a Chinese line with the cause
// and the remedy, then the technical text) and whether the phone can have applied the command.
struct DeliveryResult {
  Error error;
  Delivery delivery = Delivery::NotDelivered;
  EndReason reason = EndReason::NotSent;
  long status = 0;  // the reply's code when it is not 2xx

  // A command the phone accepted.
  static DeliveryResult done() { return {{}, Delivery::Accepted, EndReason::HeadComplete}; }
  // A command that needed no request: nothing changed.
  static DeliveryResult noRequest() { return {{}, Delivery::Accepted, EndReason::NotSent}; }
  // Key, signing and address errors, and anything else that fails before a request is made.
  static DeliveryResult notSent(Error error) {
    return {std::move(error), Delivery::NotDelivered, EndReason::NotSent};
  }

  bool failed() const { return error.failed(); }
  // The phone answered the command with 2xx.
  bool accepted() const { return !failed() && reason == EndReason::HeadComplete; }
  const std::string& message() const { return error.message(); }

  // The phone has the command, or may have it: a record of the phone's text follows it.
  bool mayHaveArrived() const { return delivery != Delivery::NotDelivered; }
  // Certainly not applied, for a reason of the network that may pass: refused, unreachable,
  // connect time-out, name not found, or only part of the body sent.
  bool nothingSent() const {
    return reason == EndReason::ConnectFailed || reason == EndReason::ConnectTimedOut ||
           reason == EndReason::PartialUpload;
  }
  // Worth trying again later: nothing was sent, or the phone answered 408, 429 or 5xx.
  bool mayPass() const {
    return nothingSent() || status == 408 || status == 429 || (status >= 500 && status <= 599);
  }
};

DeliveryResult postSignedReport(std::string_view address, std::string_view method,
                                std::string_view path, const Payload& payload);
// The same to an address already checked; `typed` is how it was written, which a failure names.
DeliveryResult postSignedReport(const DeviceEndpoint& endpoint, std::string_view typed,
                                std::string_view method, std::string_view path,
                                const Payload& payload);

// postSignedReport's error alone.
Error postSigned(std::string_view address, std::string_view method, std::string_view path,
                 const Payload& payload);

}  // namespace tavelo
