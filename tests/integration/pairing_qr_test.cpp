// The public key's QR code read back from real pixels with zbarimg, in both forms tavelo-key
// writes: the SVG file (rasterised by rsvg-convert) and the half blocks for a terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "page/qr_svg.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

struct Shell {
  int status = -1;
  std::string out;
};

Shell shell(const std::string& command) {
  Shell r;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
  r.status = ::pclose(pipe);
  return r;
}

// What zbarimg reads in the image: the decoded text of its one code.
std::string decodeImage(const std::string& path) {
  const auto r = shell("zbarimg --quiet --raw '" + path + "' 2>/dev/null");
  EXPECT_EQ(r.status, 0) << "zbarimg found no code in " << path << ": " << r.out;
  std::string text = r.out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string publicKeyLine() {
  const auto r = runTool({"tavelo-key", "public"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string line = r.out.substr(0, r.out.find('\n'));
  EXPECT_EQ(line.size(), 88u) << r.out;
  return line;
}

TEST(PublicKeyQr, SvgFileDecodesToThePublicKeyLine) {
  TempProfile profile;
  profile.installNewKey();
  const std::string svg = profile.root() + "/key.svg";
  const auto written = runTool({"tavelo-key", "public", "--svg", svg});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  EXPECT_TRUE(written.out.empty()) << written.out;

  const std::string png = profile.root() + "/key.png";
  const auto raster = shell("rsvg-convert --output '" + png + "' '" + svg + "' 2>&1");
  ASSERT_EQ(raster.status, 0) << raster.out;
  EXPECT_EQ(decodeImage(png), publicKeyLine());
}

// The terminal lines back into modules: a full block is two dark modules, the upper and lower
// half blocks one each. Each line must be wrapped in black-on-white and a reset.
std::vector<std::vector<bool>> parseHalfBlocks(const std::string& out) {
  const std::string open = "\x1b[30;107m", close = "\x1b[0m";
  std::vector<std::vector<bool>> rows;
  std::size_t pos = 0;
  while (pos < out.size()) {
    const auto eol = out.find('\n', pos);
    EXPECT_NE(eol, std::string::npos) << "last line unterminated";
    if (eol == std::string::npos) break;
    std::string line = out.substr(pos, eol - pos);
    pos = eol + 1;
    EXPECT_TRUE(line.starts_with(open) && line.ends_with(close)) << "colours not forced: " << line;
    if (!line.starts_with(open) || !line.ends_with(close)) continue;
    line = line.substr(open.size(), line.size() - open.size() - close.size());
    std::vector<bool> top, bottom;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        top.push_back(false), bottom.push_back(false), ++i;
        continue;
      }
      const std::string glyph = line.substr(i, 3);
      i += 3;
      if (glyph == "█") {
        top.push_back(true), bottom.push_back(true);
      } else if (glyph == "▀") {
        top.push_back(true), bottom.push_back(false);
      } else if (glyph == "▄") {
        top.push_back(false), bottom.push_back(true);
      } else {
        ADD_FAILURE() << "unexpected cell in " << line;
        return {};
      }
    }
    rows.push_back(top);
    rows.push_back(bottom);
  }
  return rows;
}

// A binary PGM, eight pixels per module: small enough to write by hand, and zbarimg reads it.
void writePgm(const std::string& path, const std::vector<std::vector<bool>>& rows) {
  constexpr int kScale = 8;
  const int height = static_cast<int>(rows.size()), width = static_cast<int>(rows[0].size());
  std::string pixels =
      "P5\n" + std::to_string(width * kScale) + " " + std::to_string(height * kScale) + "\n255\n";
  for (const auto& row : rows) {
    for (int k = 0; k < kScale; ++k) {
      for (const bool dark : row) pixels.append(kScale, dark ? '\0' : '\xff');
    }
  }
  writeWholeFile(path, pixels);
}

TEST(PublicKeyQr, TerminalHalfBlocksDecodeToThePublicKeyLine) {
  TempProfile profile;
  profile.installNewKey();
  const auto r = runTool({"tavelo-key", "public", "--qr"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto rows = parseHalfBlocks(r.out);
  ASSERT_FALSE(rows.empty()) << r.out;
  // An odd number of module rows leaves the last line's lower half light.
  for (const bool dark : rows.back()) ASSERT_FALSE(dark);
  if (rows.size() == rows[0].size() + 1) rows.pop_back();
  ASSERT_EQ(rows.size(), rows[0].size()) << "not square";
  for (const auto& row : rows) ASSERT_EQ(row.size(), rows[0].size());

  const std::string line = publicKeyLine();
  auto matrix = encodeQr(line);
  ASSERT_TRUE(matrix.ok()) << matrix.error().message();
  ASSERT_EQ(static_cast<int>(rows.size()), matrix->size + 2 * kQrQuietZone);
  for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
    for (int x = 0; x < static_cast<int>(rows.size()); ++x) {
      ASSERT_EQ(rows[y][x], matrix->at(x - kQrQuietZone, y - kQrQuietZone))
          << "module " << x << "," << y;
    }
  }
  const std::string pgm = profile.root() + "/terminal.pgm";
  writePgm(pgm, rows);
  EXPECT_EQ(decodeImage(pgm), line);
}

TEST(PublicKeyQr, WithoutAKeyOrAFileItFailsClearly) {
  TempProfile profile;
  const auto noKey = runTool({"tavelo-key", "public", "--qr"});
  EXPECT_EQ(noKey.exitCode, 1);
  EXPECT_TRUE(noKey.out.empty());
  EXPECT_NE(noKey.err.find("tavelo-key generate"), std::string::npos) << noKey.err;

  for (const auto& args : std::vector<std::vector<std::string>>{
           {"tavelo-key", "public", "--svg"},
           {"tavelo-key", "generate", "--qr"},
       }) {
    const auto r = runTool(args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tavelo::testing
