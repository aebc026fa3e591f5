#include "qr_terminal.h"

#include <algorithm>

namespace tavelo::keytool {
namespace {

int codeColumns(const QrMatrix& matrix) {
  return matrix.size + 2 * kQrTerminalQuietZone;
}

// Two module rows per line; an odd last row gets a line of its own.
int codeLines(const QrMatrix& matrix) {
  return (codeColumns(matrix) + 1) / 2;
}

}  // namespace

Result<QrMatrix> encodeTerminalQr(std::string_view text) {
  return encodeQr(text, QrLevel::Low);
}

std::string qrTerminalText(const QrMatrix& matrix) {
  constexpr std::string_view kDarkOnLight = "\x1b[30;107m";  // black on bright white
  constexpr std::string_view kReset = "\x1b[0m";
  const int first = -kQrTerminalQuietZone;
  const int end = matrix.size + kQrTerminalQuietZone;  // one past the last row and column drawn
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

QrScreen planQrScreen(const QrMatrix& matrix, std::string_view keyLine, TerminalSize size) {
  QrScreen screen;
  screen.neededColumns = std::max(kQrTerminalMinColumns, codeColumns(matrix));
  const int width = std::max(size.columns, screen.neededColumns);
  screen.neededRows = codeLines(matrix) + terminalRows(keyLine, width) + 1;  // + the prompt
  screen.fits = size.columns >= screen.neededColumns && size.rows >= screen.neededRows;
  if (screen.fits) screen.spareRows = size.rows - screen.neededRows;
  return screen;
}

int terminalRows(std::string_view line, int columns) {
  int used = 0;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      ++used;
    } else if ((byte & 0xC0) != 0x80) {  // the lead byte of a character beyond ASCII
      used += 2;
    }
  }
  return used / std::max(columns, 1) + 1;
}

}  // namespace tavelo::keytool
