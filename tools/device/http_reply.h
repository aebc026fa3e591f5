// Answers on a libmicrohttpd connection.
#pragma once

#include <microhttpd.h>

#include "device_service.h"

namespace tavelo::device {

// Queues reply as a short text/plain answer; MHD_NO when the library could not take it.
MHD_Result queueReply(MHD_Connection* connection, const Reply& reply);

}  // namespace tavelo::device
