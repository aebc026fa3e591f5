// A QR code for a terminal: two module rows per line in Unicode half blocks, dark on light
// whatever the terminal's own colours, so a phone can scan it from a dark terminal too. The
// whole code and the key text under it must be on screen at once, above the shell's next
// prompt: a code whose top scrolled away cannot be scanned.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "page/qr_svg.h"
#include "terminal_size.h"

namespace tavelo::keytool {

// Two light modules on every side, not the standard's four: with four, the code and the key
// text take more rows than an 80x24 terminal shows above its prompt. Phone scanners read a
// code with two.
inline constexpr int kQrTerminalQuietZone = 2;

// The narrowest terminal the code is drawn in. At 44 columns the 88-character key line would
// end exactly at the right edge, where terminals differ on whether the newline adds a row.
inline constexpr int kQrTerminalMinColumns = 45;

// Level L, which keeps the code of the public key line at version 5 (37 modules, 21 lines with
// the quiet zone), where M needs version 6.
Result<QrMatrix> encodeTerminalQr(std::string_view text);

// Each line sets black on white before its first cell and resets at its end; the quiet zone
// (kQrTerminalQuietZone modules) is drawn on every side.
std::string qrTerminalText(const QrMatrix& matrix);

// How the code and the key line fill a terminal: the code's lines, the key line as the
// terminal wraps it, and the row the shell's next prompt takes.
struct QrScreen {
  bool fits = false;
  int neededColumns = 0;
  // At the terminal's width, or at neededColumns when the terminal is narrower.
  int neededRows = 0;
  // Rows left above the code when it fits, for notes.
  int spareRows = 0;
};
QrScreen planQrScreen(const QrMatrix& matrix, std::string_view keyLine, TerminalSize size);

// Rows a line of text takes in a terminal of that width, which wraps it. Every character
// outside ASCII counts as two columns: the Chinese this program prints is, and elsewhere the
// count errs on the side of more rows. A line that exactly fills its last row counts one more,
// as terminals differ there.
int terminalRows(std::string_view line, int columns);

}  // namespace tavelo::keytool
