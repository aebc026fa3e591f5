/*
 * Copies the bytes unchanged in both directions, so neither function returns an error.
 */
#include "platform/secret_protect.h"

namespace tavelo::platform {

Result<std::string> protectSecret(std::string_view plain) {
  return std::string(plain);
}
Result<std::string> unprotectSecret(std::string_view stored) {
  return std::string(stored);
}

}  // namespace tavelo::platform
