// IP address literals in the strict text forms that every resolver and URL parser reads the
// same way. Looser forms (octal or hex parts, fewer than four parts, zone ids) are no literal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavelo {

using IPv4Bytes = std::array<std::uint8_t, 4>;
using IPv6Bytes = std::array<std::uint8_t, 16>;

// Exactly four decimal parts 0 to 255, each without a leading zero ("192.168.1.10").
std::optional<IPv4Bytes> parseDottedQuad(std::string_view text);

// The standard IPv6 text form: eight groups of one to four hex digits, one "::" standing for
// one or more zero groups, and optionally a dotted quad as the last 32 bits.
std::optional<IPv6Bytes> parseIPv6(std::string_view text);

}  // namespace tavelo
