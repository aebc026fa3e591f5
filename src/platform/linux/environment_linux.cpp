/*
 * Copies getenv's result into a string, testing for null first because std::string cannot take it.
 */
#include <cstdlib>

#include "platform/environment.h"

namespace tavelo::platform {

std::string environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace tavelo::platform
