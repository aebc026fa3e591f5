/*
 * XORs text with the repeating mask; since XOR undoes itself, one helper serves both directions,
 * as long as each run starts its counter at zero and keeps the bytes in order.
 */
#include "settings/masked_key_text.h"

namespace tavelo {
namespace {

constexpr std::size_t kChunkSize = 11;

std::string xorWithMask(std::string_view bytes, std::size_t& counter) {
  std::string out(bytes.size(), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i, ++counter) {
    out[i] = static_cast<char>(bytes[i] ^ kKeyMask[counter % kKeyMask.size()]);
  }
  return out;
}

}  // namespace

std::string unmaskKeyChunks(const std::vector<std::string>& chunks) {
  std::string out;
  std::size_t counter = 0;  // runs on across chunk boundaries
  for (const auto& chunk : chunks) out += xorWithMask(chunk, counter);
  return out;
}

std::vector<std::string> maskKeyText(std::string_view keyText) {
  std::size_t counter = 0;
  const std::string masked = xorWithMask(keyText, counter);
  std::vector<std::string> chunks;
  // A 25-byte text is cut at 0, 11 and 22 into 11, 11 and 3 bytes.
  for (std::size_t i = 0; i < masked.size(); i += kChunkSize) {
    chunks.push_back(masked.substr(i, kChunkSize));
  }
  return chunks;
}

}  // namespace tavelo
