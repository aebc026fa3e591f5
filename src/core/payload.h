// A command payload: field name to text or integer. std::map keeps the names in ascending
// byte order (char_traits<char> compares as unsigned char), the order the wire format needs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace tavelo {

using FieldValue = std::variant<std::string, std::int64_t>;
using Payload = std::map<std::string, FieldValue>;

}  // namespace tavelo
