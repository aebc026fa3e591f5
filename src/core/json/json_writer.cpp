/*
 * Builds JSON text from strings and flat payloads, and measures beforehand how much of a string
 * fits a byte budget. Names and string values both pass through appendJsonString, while
 * jsonPrefixFitting adds up the sizes that escapedStep predicts for the same escapes. The two must
 * change together, or a prefix cut to the budget would come out longer than measured.
 */
#include "core/json/json_writer.h"

#include <utility>

#include "core/text/utf8.h"

namespace tavelo {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, char32_t unit) {
  out += "\\u";
  out.push_back(kHex[(unit >> 12) & 0xF]);
  out.push_back(kHex[(unit >> 8) & 0xF]);
  out.push_back(kHex[(unit >> 4) & 0xF]);
  out.push_back(kHex[unit & 0xF]);
}

// Bytes from 0x80 up count here only to end a plain run; most are then copied as they are after
// decoding.
bool needsEscape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c >= 0x80;
}

// What appendJsonString writes for the code point at s[i], and how many bytes it reads.
std::pair<std::size_t, std::size_t> escapedStep(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c >= 0x80) {
    const auto d = decodeUtf8At(s, i);
    // A replacement character of length 1 marks an ill-formed byte, which grows to six; a real
    // U+FFFD takes three bytes and is copied.
    const bool escaped =
        (d.cp == kReplacementChar && d.len == 1) || d.cp == 0x2028 || d.cp == 0x2029;
    return {escaped ? 6 : d.len, d.len};
  }
  if (!needsEscape(c)) return {1, 1};
  const bool shortForm = c == '"' || c == '\\' || c == '\n' || c == '\r' || c == '\t';
  return {shortForm ? 2 : 6, 1};
}

}  // namespace

// The budget excludes the enclosing quotes. For a"b and budget 3, a takes 1 and the quote 2, so
// the result is 2 input bytes; it is 0 when the first step does not fit.
std::size_t jsonPrefixFitting(std::string_view s, std::size_t budget) {
  std::size_t i = 0, used = 0;
  while (i < s.size()) {
    const auto [written, read] = escapedStep(s, i);
    if (used + written > budget) break;
    used += written;
    i += read;
  }
  return i;
}

void appendJsonString(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // Copy plain ASCII runs in one go.
    std::size_t run = i;
    while (run < s.size() && !needsEscape(static_cast<unsigned char>(s[run]))) ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const auto d = decodeUtf8At(s, i);
      if (d.cp == kReplacementChar && d.len == 1) {
        appendUnicodeEscape(out, kReplacementChar);
      } else if (d.cp == 0x2028 || d.cp == 0x2029) {
        appendUnicodeEscape(out, d.cp);
      } else {
        out.append(s.data() + i, d.len);
      }
      i += d.len;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        appendUnicodeEscape(out, c);
        break;  // other controls and < > &
    }
    ++i;
  }
  out.push_back('"');
}

std::string jsonStringLiteral(std::string_view s) {
  std::string out;
  appendJsonString(out, s);
  return out;
}

std::string writeJsonObject(const Payload& payload) {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : payload) {
    if (!first) out.push_back(',');
    first = false;
    appendJsonString(out, name);
    out.push_back(':');
    if (const auto* text = std::get_if<std::string>(&value)) {
      appendJsonString(out, *text);
    } else {
      out += std::to_string(std::get<std::int64_t>(value));
    }
  }
  out.push_back('}');
  return out;
}

}  // namespace tavelo
