#include "qr_terminal.h"

namespace tavelo::keytool {

std::string qrTerminalText(const QrMatrix& matrix) {
  constexpr std::string_view kDarkOnLight = "\x1b[30;107m";  // black on bright white
  constexpr std::string_view kReset = "\x1b[0m";
  const int first = -kQrQuietZone;
  const int end = matrix.size + kQrQuietZone;  // one past the last row and column drawn
  std::string out;
  for (int y = first; y < end; y += 2) {
    out += kDarkOnLight;
    for (int x = first; x < end; ++x) {
      // A row past the bottom of the quiet zone counts as light.
      const bool top = matrix.at(x, y);
      const bool bottom = y + 1 < end && matrix.at(x, y + 1);
      out += top ? (bottom ? "█" : "▀") : (bottom ? "▄" : " ");
    }
    out += kReset;
    out += '\n';
  }
  return out;
}

int qrTerminalColumns(const QrMatrix& matrix) {
  return matrix.size + 2 * kQrQuietZone;
}

}  // namespace tavelo::keytool
