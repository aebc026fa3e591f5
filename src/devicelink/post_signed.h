// The one road to the phone: a signed JSON body in an HTTP POST, judged by its status.
#pragma once

#include <string_view>

#include "core/payload.h"
#include "core/result.h"
#include "platform/http.h"

namespace tavelo {

inline constexpr std::string_view kJsonContentType = "application/json;charset=UTF-8";
inline constexpr long kDeviceTimeoutMs = 5000;

using platform::Delivery;
using platform::EndReason;

// One command's fate: the error the user sees (empty on success: a Chinese line with the cause
// and the remedy, then the technical text) and whether the phone can have applied the command.
struct DeliveryResult {
  Error error;
  Delivery delivery = Delivery::NotDelivered;
  EndReason reason = EndReason::NotSent;
  long status = 0;  // the reply's code when it is not 2xx

  // The phone has the command, or may have it: a record of the phone's text follows it.
  bool mayHaveArrived() const { return delivery != Delivery::NotDelivered; }
};

DeliveryResult postSignedReport(std::string_view address, std::string_view method,
                                std::string_view path, const Payload& payload);

// postSignedReport's error alone.
Error postSigned(std::string_view address, std::string_view method, std::string_view path,
                 const Payload& payload);

}  // namespace tavelo
