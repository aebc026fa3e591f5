// What the device writes from a request, before any key is proven: anyone on the network can
// put control characters into a path, a field name, a value or the text itself.
//
// - The request log is JSON: the writer escapes C0 controls, so they stay there exactly as
//   received; DEL and the C1 controls (U+0080..U+009F, which some terminals take as escape
//   sequences when someone reads the log with cat or tail) become U+FFFD, as does every
//   ill-formed UTF-8 byte.
// - The printed text goes to a terminal: terminalSafe (core/text/utf8.h), then quoted.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "core/text/utf8.h"

namespace tavelo::device {

inline std::string logSafeText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const DecodedChar c = decodeUtf8At(s, i);
    const bool replaced = c.cp == 0x7F || (c.cp >= 0x80 && c.cp <= 0x9F);
    appendUtf8(out, replaced ? kReplacementChar : c.cp);
    i += c.len;
  }
  return out;
}

// Every string and member name in value through logSafeText. Recursion is bounded by the nesting
// limit that parsing the body already enforced.
inline nlohmann::json logSafeJson(const nlohmann::json& value) {
  if (value.is_string()) return logSafeText(value.get_ref<const std::string&>());
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : value) out.push_back(logSafeJson(item));
    return out;
  }
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, item] : value.items()) out[logSafeText(name)] = logSafeJson(item);
    return out;
  }
  return value;
}

}  // namespace tavelo::device
