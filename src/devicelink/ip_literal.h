// IP address literals in the strict text forms that every resolver and URL parser reads the
// same way. Looser forms (octal or hex parts, fewer than four parts, zone ids) are no literal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavelo {

using IPv4Bytes = std::array<std::uint8_t, 4>;
using IPv6Bytes = std::array<std::uint8_t, 16>;

// Exactly four decimal parts 0 to 255, each without a leading zero ("192.168.1.10").
std::optional<IPv4Bytes> parseDottedQuad(std::string_view text);

// The standard IPv6 text form: eight groups of one to four hex digits, one "::" standing for
// one or more zero groups, and optionally a dotted quad as the last 32 bits.
std::optional<IPv6Bytes> parseIPv6(std::string_view text);

// The one text form of RFC 5952: lower-case hex without leading zeros, the longest run of two
// or more zero groups (the first of equals) as "::", and an IPv4-mapped address as
// "::ffff:192.168.1.5". parseIPv6 reads it back to the same bytes.
std::string formatIPv6(const IPv6Bytes& bytes);

}  // namespace tavelo
