/*
 * Turns bytes into padded base64 or lowercase hex, and base64 text back into bytes. Both public
 * decoding calls run the same strict decoder, which yields an offset when it refuses the text and
 * nothing when it accepts it. base64Decode words that offset as an error, while base64FaultOffset
 * hands it on. The reverse table is computed from the encoder's alphabet at compile time, so the
 * two directions cannot drift apart.
 */
#include "core/text/base64.h"

#include <array>

namespace tavelo {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes outside the alphabet map to -1, and '=' is one of them, so the decoder has to test for
// padding before it looks a byte up.
constexpr std::array<std::int8_t, 256> makeReverse() {
  std::array<std::int8_t, 256> r{};
  for (auto& v : r) v = -1;
  for (int i = 0; i < 64; ++i)
    r[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return r;
}
constexpr auto kReverse = makeReverse();

Error illegalAt(std::size_t offset) {
  return fail("illegal base64 data at input byte " + std::to_string(offset));
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> data) {
  std::string out;
  // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  if (const std::size_t rest = data.size() - i; rest > 0) {
    // One byte left gives two symbols and two '=', two bytes give three symbols and one '='. The
    // unused low bits stay zero, as the decoder demands.
    const std::uint32_t v = (data[i] << 16) | (rest == 2 ? data[i + 1] << 8 : 0);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

namespace {

// Decodes text into out; the offset of the first byte that breaks the rules when it fails.
std::optional<std::size_t> decodeInto(std::string_view text, std::vector<std::uint8_t>& out) {
  out.reserve(text.size() / 4 * 3);
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint32_t quantum[4];
    std::size_t have = 0;
    for (; have < 4; ++have) {
      const std::size_t pos = i + have;
      if (pos >= text.size()) return pos;
      const auto c = static_cast<unsigned char>(text[pos]);
      if (c == '=') break;
      if (kReverse[c] < 0) return pos;
      quantum[have] = static_cast<std::uint32_t>(kReverse[c]);
    }
    if (have == 4) {
      const std::uint32_t v =
          (quantum[0] << 18) | (quantum[1] << 12) | (quantum[2] << 6) | quantum[3];
      out.push_back(static_cast<std::uint8_t>(v >> 16));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v));
      i += 4;
      continue;
    }
    // Padding: only in the last quantum, after two or three symbols.
    const std::size_t padAt = i + have;
    // A single symbol holds six bits, too few for one byte, so padding cannot start here.
    if (have < 2) return padAt;
    const std::size_t padLen = 4 - have;
    if (padAt + padLen != text.size()) return padAt + (text.size() > padAt + padLen ? padLen : 0);
    for (std::size_t k = 0; k < padLen; ++k) {
      if (text[padAt + k] != '=') return padAt + k;
    }
    if (have == 2) {
      // Only the top two bits of the second symbol reach the output. Requiring zeros below them
      // leaves one accepted spelling per byte: "QQ==" gives 'A', while "QR==" fails at offset 1.
      if (quantum[1] & 0x0F) return i + 1;
      out.push_back(static_cast<std::uint8_t>((quantum[0] << 2) | (quantum[1] >> 4)));
    } else {
      if (quantum[2] & 0x03) return i + 2;
      const std::uint32_t v = (quantum[0] << 18) | (quantum[1] << 12) | (quantum[2] << 6);
      out.push_back(static_cast<std::uint8_t>(v >> 16));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    i = text.size();
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  // Bytes decoded ahead of the fault are dropped; the caller sees only the error.
  if (const auto at = decodeInto(text, out)) return illegalAt(*at);
  return out;
}

std::optional<std::size_t> base64FaultOffset(std::string_view text) {
  std::vector<std::uint8_t> out;
  return decodeInto(text, out);
}

std::string hexLower(std::span<const std::uint8_t> data) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (auto b : data) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace tavelo
