// A QR code for a terminal: two module rows per line in Unicode half blocks, dark on light
// whatever the terminal's own colours, so a phone can scan it from a dark terminal too.
#pragma once

#include <string>

#include "page/qr_svg.h"

namespace tavelo::keytool {

// Each line sets black on white before its first cell and resets at its end; the quiet zone
// (kQrQuietZone modules) is drawn on every side.
std::string qrTerminalText(const QrMatrix& matrix);
// How many terminal columns that text takes: one per module, quiet zone included.
int qrTerminalColumns(const QrMatrix& matrix);

}  // namespace tavelo::keytool
