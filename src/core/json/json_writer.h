// Compact JSON output safe to embed in HTML: <, >, & and U+2028/U+2029 are escaped and every
// ill-formed UTF-8 byte becomes \ufffd.
#pragma once

#include <string>
#include <string_view>

#include "core/payload.h"

namespace tavelo {

void appendJsonString(std::string& out, std::string_view s);
std::string jsonStringLiteral(std::string_view s);
// The byte length of the longest prefix of `s` that ends on a code point boundary (an
// ill-formed byte counts as one) and whose escaped form, quotes excluded, takes at most
// `budget` bytes: where a long text is cut so that each piece's request stays small.
std::size_t jsonPrefixFitting(std::string_view s, std::size_t budget);
// One object, members in ascending byte order of their names, no white space.
std::string writeJsonObject(const Payload& payload);

}  // namespace tavelo
