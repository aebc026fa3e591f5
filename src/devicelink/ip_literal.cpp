/*
 * Converts IP literals between text and bytes in network order, keeping no state. The parsers
 * answer nullopt for whatever breaks the strict form, which checkHost turns into a refusal, and
 * formatIPv6 gives the single spelling that device keys are built from. parseIPv6 hands a dotted
 * tail to parseDottedQuad, so both address families share one rule for decimal parts.
 */
#include "devicelink/ip_literal.h"

#include <algorithm>
#include <string>

namespace tavelo {
namespace {

// Returns -1 for anything else, which is how parseIPv6 comes to refuse the "%" of a zone id.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One decimal part of a dotted quad: "0", or 1 to 3 digits without a leading zero, at most 255.
std::optional<std::uint8_t> decimalOctet(std::string_view part) {
  // The length limit also bounds the sum below: three digits reach 999 at most, so it can't
  // overflow.
  if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<IPv4Bytes> parseDottedQuad(std::string_view text) {
  IPv4Bytes out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto dot = text.find('.');
    // A wrong number of parts fails on the next test: "1.2.3" has no dot left at i = 2, and
    // "1.2.3.4.5" still has one at i = 3.
    const bool last = i + 1 == out.size();
    // The last part runs to the end; every other one ends at a dot.
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const auto octet = decimalOctet(text.substr(0, dot));
    if (!octet) return std::nullopt;
    out[i] = *octet;
    if (!last) text.remove_prefix(dot + 1);
  }
  return out;
}

// Groups are packed from the front as if "::" took no room, and its position is kept in gap.
// "fe80::1" first gives fe 80 00 01 with gap 2; the bytes after the gap then move to the end.
std::optional<IPv6Bytes> parseIPv6(std::string_view text) {
  IPv6Bytes bytes{};
  std::size_t filled = 0;
  std::optional<std::size_t> gap;  // where "::" stands, in bytes
  std::size_t i = 0;
  if (text.starts_with("::")) {
    gap = 0;
    i = 2;
    // "::" alone is the all-zero address, which bytes already holds.
    if (i == text.size()) return bytes;
  } else if (text.starts_with(":")) {
    return std::nullopt;
  }
  for (;;) {
    const auto end = text.find(':', i);
    const std::string_view token = text.substr(i, end == std::string_view::npos ? end : end - i);
    if (token.find('.') != std::string_view::npos) {
      // A dotted quad ends the address and fills its last four bytes.
      const auto quad = parseDottedQuad(token);
      // The room is checked before writing: after seven groups 14 bytes are filled, so a quad no
      // longer fits.
      if (end != std::string_view::npos || filled + 4 > bytes.size() || !quad) return std::nullopt;
      for (std::uint8_t b : *quad) bytes[filled++] = b;
      break;
    }
    // An empty token comes from empty text or a third colon in a row, as in "1:::2".
    if (token.empty() || token.size() > 4 || filled + 2 > bytes.size()) return std::nullopt;
    unsigned group = 0;
    for (char c : token) {
      const int d = hexDigit(c);
      if (d < 0) return std::nullopt;
      group = group * 16 + static_cast<unsigned>(d);
    }
    // High byte first: "1f" is stored as 00 1f.
    bytes[filled++] = static_cast<std::uint8_t>(group >> 8);
    bytes[filled++] = static_cast<std::uint8_t>(group & 0xFF);
    if (end == std::string_view::npos) break;
    i = end + 1;
    // One colon is already passed, so another one here makes "::".
    if (i < text.size() && text[i] == ':') {
      // With two gaps nobody could tell how many zero groups each stands for.
      if (gap) return std::nullopt;
      gap = filled;
      if (++i == text.size()) break;
    } else if (i == text.size()) {
      return std::nullopt;  // a single trailing colon
    }
  }
  if (!gap) return filled == bytes.size() ? std::optional(bytes) : std::nullopt;
  // "::" stands for at least one zero group.
  if (filled == bytes.size()) return std::nullopt;
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(*gap);
  // The source and target can overlap, so the copy runs from the back. The fill then clears the
  // gap, including old copies of moved bytes: for "fe80::1", bytes 2 to 13.
  std::move_backward(begin, bytes.begin() + static_cast<std::ptrdiff_t>(filled), bytes.end());
  std::fill(begin, begin + static_cast<std::ptrdiff_t>(bytes.size() - filled), std::uint8_t{0});
  return bytes;
}

std::string formatIPv6(const IPv6Bytes& bytes) {
  constexpr std::size_t kGroups = 8;
  if (std::all_of(bytes.begin(), bytes.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
      bytes[10] == 0xFF && bytes[11] == 0xFF) {
    std::string text = "::ffff:";  // appended: see DeviceEndpoint::key
    for (std::size_t i = 12; i < 16; ++i) {
      if (i > 12) text += '.';
      text += std::to_string(bytes[i]);
    }
    return text;
  }
  unsigned groups[kGroups];
  for (std::size_t i = 0; i < kGroups; ++i)
    groups[i] = static_cast<unsigned>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  // The longest run of zero groups; a lone zero group is written out.
  std::size_t runStart = kGroups, runLength = 1;
  for (std::size_t i = 0; i < kGroups;) {
    std::size_t end = i;
    while (end < kGroups && groups[end] == 0) ++end;
    // Strictly longer keeps the first of equal runs, and the starting length of 1 rules out a lone
    // zero: 1:0:0:2:0:0:3:4 becomes "1::2:0:0:3:4". With no such run, runStart stays at 8, which
    // the output loop never reaches.
    if (end - i > runLength) {
      runStart = i;
      runLength = end - i;
    }
    i = end == i ? i + 1 : end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < kGroups; ++i) {
    if (i == runStart) {
      out += "::";
      // One less than the run, because the loop's own ++i adds the last step.
      i += runLength - 1;
      continue;
    }
    // No separator is needed at the start or right after "::", which brings its own colons.
    if (!out.empty() && !out.ends_with(':')) out += ':';
    bool digits = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (groups[i] >> shift) & 0xF;
      // Leading zeros are skipped, but the last digit is always written: 0x0a0b gives "a0b" and 0
      // gives "0".
      if (d == 0 && !digits && shift > 0) continue;
      digits = true;
      out += kHex[d];
    }
  }
  return out;
}

}  // namespace tavelo
