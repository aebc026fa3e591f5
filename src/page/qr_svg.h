// QR codes of short texts (the public key for the phone): the module matrix from the qrcodegen
// library, drawn as inline SVG for the pairing page or as a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tavelo {

// Light modules around the symbol in the pairing view and the SVG file: the four the standard
// asks for.
inline constexpr int kQrQuietZone = 4;

// How much of a damaged code can be restored: L about 7 %, M about 15 %.
enum class QrLevel { Low, Medium };

// The level asked for, the smallest version that holds the text, the library's mask choice.
struct QrMatrix {
  int size = 0;            // modules per side, without the quiet zone
  std::vector<bool> dark;  // size * size, row by row
  bool at(int x, int y) const {
    return x >= 0 && y >= 0 && x < size && y < size && dark[static_cast<std::size_t>(y * size + x)];
  }
};

// Level M unless asked otherwise: it is what the pairing view and the SVG file show.
Result<QrMatrix> encodeQr(std::string_view text, QrLevel level = QrLevel::Medium);

// An <svg> element: dark modules on a light square, the quiet zone included in the viewBox
// (one unit per module), all dark modules in one <path>, crisp edges, and `title` as its
// accessible name. modulePixels > 0 adds width and height for a file; 0 leaves the size to CSS.
Result<std::string> qrSvg(std::string_view text, std::string_view title, int modulePixels = 0);

// Text as HTML/XML character data or attribute value: & < > " ' escaped.
std::string escapeMarkup(std::string_view text);

}  // namespace tavelo
