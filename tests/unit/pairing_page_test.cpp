// Rendering of the pairing page and its inline QR code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page/pairing_page.h"
#include "page/qr_svg.h"

namespace tavelo {
namespace {

// Advances one character after each match rather than past it, so overlapping matches count too:
// "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Contains none of the characters the page tests expect escaped (&, <, >, " and '), so the
// rendered page can be searched for it verbatim.
const std::string kKey =
    "BKOdbSpDq1RAtuoafT2XYdJSZnyP5dAubjPGGjuYXHJD3HGM6xTMG333A8pFWsXX0bM42OWQaJ/xKfRDIDo4aGU=";

TEST(QrSvg, IsOneCrispPathInAViewBoxOfModulesWithQuietZoneAndName) {
  auto matrix = encodeQr(kKey);
  ASSERT_TRUE(matrix.ok());
  auto svg = qrSvg(kKey, "公钥 <二维码>");
  ASSERT_TRUE(svg.ok()) << svg.error().message();
  // The quiet zone is added on both sides: with the 4 modules the path check below expects, a
  // 21-module symbol would give a side of 29.
  const std::string side = std::to_string(matrix->size + 2 * kQrQuietZone);
  EXPECT_TRUE(svg->starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + side +
                               " " + side + "\""))
      << *svg;
  // Looks only inside the opening tag, since the background rect has a width of its own. The
  // label's > is escaped, so the first one found ends the tag.
  EXPECT_EQ(svg->substr(0, svg->find('>')).find(" width="), std::string::npos)
      << "the page sizes it";
  EXPECT_NE(svg->find("shape-rendering=\"crispEdges\""), std::string::npos);
  EXPECT_NE(svg->find("aria-label=\"公钥 &lt;二维码&gt;\""), std::string::npos);
  EXPECT_NE(svg->find("<title>公钥 &lt;二维码&gt;</title>"), std::string::npos);
  EXPECT_NE(svg->find("<rect width=\"" + side + "\" height=\"" + side + "\" fill=\"#fff\"/>"),
            std::string::npos);
  EXPECT_EQ(count(*svg, "<path"), 1u);
  // The first dark run is the top-left finder pattern's top edge: 7 modules at the quiet zone.
  EXPECT_NE(svg->find("d=\"M4 4h7v1h-7z"), std::string::npos) << *svg;

  // With a third argument the root does get a width and height, at that many pixels per module: 29
  // modules at 8 make 232.
  auto file = qrSvg(kKey, "k", 8);
  ASSERT_TRUE(file.ok());
  const std::string px = std::to_string((matrix->size + 2 * kQrQuietZone) * 8);
  EXPECT_NE(file->find(" width=\"" + px + "\" height=\"" + px + "\""), std::string::npos);
}

// Lower-case letters need byte mode, where the largest QR symbol holds 2953 bytes at the lowest
// error correction, so 3000 fails at every level. Encoding 2000 rules out the two highest levels,
// which end at 1663 and 1273.
TEST(QrSvg, TextTooLongForAnyVersionIsAnError) {
  EXPECT_FALSE(encodeQr(std::string(3000, 'a')).ok());
  EXPECT_TRUE(encodeQr(std::string(2000, 'a')).ok());
}

TEST(PairingPage, EachStateFillsItsPartsAndEscapesEveryText) {
  const std::string hostile = "<script>alert(1)</script>&\"'{{.State}}";
  const std::string escaped = "&lt;script&gt;alert(1)&lt;/script&gt;&amp;&quot;&#39;{{.State}}";
  // The view's fourth value appears as the notice without a key but as keyError when the key is
  // unreadable; the fifth fills recreateFailure, which stays in the page, empty, when there is no
  // such failure.
  const struct {
    const char* name;
    PairingView view;
    std::string state;
    std::vector<std::string> present;
  } cases[] = {
      {"no key", {PairingView::State::NoKey, "", "", "", ""}, "create", {}},
      {"no key after a failed create",
       {PairingView::State::NoKey, "", "", hostile, ""},
       "create",
       {"<p class=\"notice\" role=\"alert\">" + escaped + "</p>"}},
      {"key shown",
       {PairingView::State::KeyShown, kKey, hostile, "", ""},
       "key",
       {"<svg ", "readonly aria-label=\"公钥\" spellcheck=\"false\">" + kKey + "</textarea>",
        "<code id=\"keyId\">" + escaped + "</code>"}},
      {"unreadable",
       {PairingView::State::Unreadable, "", "", hostile, ""},
       "unreadable",
       {"id=\"keyError\" role=\"alert\">" + escaped + "</p>",
        "id=\"recreateFailure\" role=\"alert\"></p>"}},
      {"unreadable after a failed recreate",
       {PairingView::State::Unreadable, "", "", "", hostile},
       "unreadable",
       {"id=\"recreateFailure\" role=\"alert\">" + escaped + "</p>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string html = pairingPageHTML(c.view);
    EXPECT_NE(html.find("<body data-state=\"" + c.state + "\">"), std::string::npos);
    EXPECT_EQ(html.find("<script>alert"), std::string::npos);
    const bool hostileShown =
        c.view.message == hostile || c.view.keyId == hostile || c.view.failure == hostile;
    // The hostile text carries a placeholder of its own that must survive as plain text, hence one
    // match. Filling inserted values again would give none, and a template placeholder left behind
    // would add one.
    EXPECT_EQ(count(html, "{{."), hostileShown ? 1u : 0u)
        << "a placeholder was left, or an inserted value was filled again";
    for (const auto& part : c.present) EXPECT_NE(html.find(part), std::string::npos) << part;
    EXPECT_EQ(count(html, "<svg "), c.view.state == PairingView::State::KeyShown ? 1u : 0u);
  }
}

}  // namespace
}  // namespace tavelo
