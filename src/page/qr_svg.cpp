/*
 * Encodes text as a QR module matrix and draws it as an SVG string. qrSvg gets the matrix from
 * encodeQr, shifts it by the quiet zone and writes the dark modules as rectangles in a single
 * path. Failures of the encoder arrive as error results, which qrSvg passes on unchanged.
 */
#include "page/qr_svg.h"

#include <qrcodegen.hpp>

#include <exception>
#include <string>

namespace tavelo {

Result<QrMatrix> encodeQr(std::string_view text, QrLevel level) {
  // The library reports a text too long for any version by throwing; it stops here.
  try {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const auto ecc =
        level == QrLevel::Low ? qrcodegen::QrCode::Ecc::LOW : qrcodegen::QrCode::Ecc::MEDIUM;
    // Byte mode holds any text exactly; the level stays the one asked for (no boost).
    const auto code = qrcodegen::QrCode::encodeSegments({qrcodegen::QrSegment::makeBytes(bytes)},
                                                        ecc, qrcodegen::QrCode::MIN_VERSION,
                                                        qrcodegen::QrCode::MAX_VERSION, -1, false);
    QrMatrix m;
    m.size = code.getSize();
    // One flat array, row by row: module (x, y) is at y * size + x, the same formula that
    // QrMatrix::at reads with.
    m.dark.resize(static_cast<std::size_t>(m.size * m.size));
    for (int y = 0; y < m.size; ++y) {
      for (int x = 0; x < m.size; ++x)
        m.dark[static_cast<std::size_t>(y * m.size + x)] = code.getModule(x, y);
    }
    return m;
  } catch (const std::exception& e) {
    return fail(std::string("二维码生成失败: ") + e.what());
  }
}

// Each input character is looked at once, so the ampersands of inserted entities are not escaped
// again. Text that is already escaped does get escaped a second time: &lt; becomes &amp;lt;.
std::string escapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

Result<std::string> qrSvg(std::string_view text, std::string_view title, int modulePixels) {
  auto matrix = encodeQr(text);
  if (!matrix.ok()) return matrix.error();
  // The quiet zone is added on both sides: 41 modules give 41 + 2 * 4 = 49 units, and modulePixels
  // = 5 makes that 245 pixels.
  const int side = matrix->size + 2 * kQrQuietZone;
  const std::string sideText = std::to_string(side);
  const std::string name = escapeMarkup(title);

  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + sideText + " " + sideText + "\"";
  if (modulePixels > 0) {
    const std::string px = std::to_string(side * modulePixels);
    svg += " width=\"" + px + "\" height=\"" + px + "\"";
  }
  svg += " shape-rendering=\"crispEdges\" role=\"img\" aria-label=\"" + name + "\"><title>" + name +
         "</title><rect width=\"" + sideText + "\" height=\"" + sideText +
         "\" fill=\"#fff\"/><path fill=\"#000\" d=\"";
  // One rectangle per horizontal run of dark modules keeps the path short.
  for (int y = 0; y < matrix->size; ++y) {
    // The body advances x, by one for a light module or by the whole run.
    for (int x = 0; x < matrix->size;) {
      if (!matrix->at(x, y)) {
        ++x;
        continue;
      }
      // at() is false past the right edge, which ends a run there. Seven dark modules from (0, 0)
      // become M4 4h7v1h-7z.
      int run = 1;
      while (matrix->at(x + run, y)) ++run;
      // Appended piece by piece: "M" + std::string trips GCC 12's false -Wrestrict at -O2.
      svg += 'M';
      svg += std::to_string(x + kQrQuietZone);
      svg += ' ';
      svg += std::to_string(y + kQrQuietZone);
      svg += 'h';
      svg += std::to_string(run);
      svg += "v1h-";
      svg += std::to_string(run);
      svg += 'z';
      x += run;
    }
  }
  svg += "\"/></svg>";
  return svg;
}

}  // namespace tavelo
