/*
 * Parses the trimmed address only to check it: a parse error returns before saveIP, which
 * otherwise gets the trimmed text.
 */
#include "save_address.h"

#include "core/text/utf8.h"
#include "devicelink/endpoint.h"
#include "settings/saved_address.h"

namespace tavelo::send {

Error saveCheckedAddress(std::string_view typed) {
  const std::string_view address = trimWhiteSpace(typed);
  if (!address.empty()) {
    auto endpoint = parseDeviceAddress(address);
    if (!endpoint.ok()) return endpoint.error();
  }
  return saveIP(address);
}

}  // namespace tavelo::send
