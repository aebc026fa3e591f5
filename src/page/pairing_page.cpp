#include "page/pairing_page.h"

#include <utility>
#include <vector>

#include "page/page_template_data.h"
#include "page/qr_svg.h"

namespace tavelo {
namespace {

using Fills = std::vector<std::pair<std::string_view, std::string>>;

// One pass over the template: each placeholder is replaced where it stands, and the inserted
// values are never scanned again, so a value that looks like a placeholder stays text.
std::string fill(std::string_view templ, const Fills& fills) {
  std::string out;
  out.reserve(templ.size() + 4096);
  std::size_t pos = 0;
  while (pos < templ.size()) {
    const std::size_t open = templ.find("{{.", pos);
    if (open == std::string_view::npos) break;
    const Fills::value_type* hit = nullptr;
    for (const auto& f : fills) {
      if (templ.substr(open).starts_with(f.first)) hit = &f;
    }
    out.append(templ.substr(pos, open - pos));
    if (hit == nullptr) {
      out.append("{{.");
      pos = open + 3;
      continue;
    }
    out.append(hit->second);
    pos = open + hit->first.size();
  }
  out.append(templ.substr(std::min(pos, templ.size())));
  return out;
}

std::string_view stateName(PairingView::State state) {
  switch (state) {
    case PairingView::State::KeyShown:
      return "key";
    case PairingView::State::Unreadable:
      return "unreadable";
    case PairingView::State::NoKey:
      break;
  }
  return "create";
}

}  // namespace

std::string_view pairingTemplate() {
  return {reinterpret_cast<const char*>(kPairingTemplateBytes), kPairingTemplateSize};
}

std::string pairingPageHTML(const PairingView& view) {
  const bool shown = view.state == PairingView::State::KeyShown;
  std::string qr;
  std::string notice = view.state == PairingView::State::NoKey ? escapeMarkup(view.message) : "";
  if (shown) {
    auto svg = qrSvg(view.publicKey, "公钥二维码");
    if (svg.ok()) {
      qr = std::move(*svg);
    } else {
      qr = "<p class=\"error\">" + escapeMarkup(svg.error().message()) + "</p>";
    }
  }
  return fill(pairingTemplate(),
              {{"{{.State}}", std::string(stateName(view.state))},
               {"{{.Notice}}", std::move(notice)},
               {"{{.QrSvg}}", std::move(qr)},
               {"{{.PublicKey}}", shown ? escapeMarkup(view.publicKey) : ""},
               {"{{.KeyId}}", shown ? escapeMarkup(view.keyId) : ""},
               {"{{.Error}}",
                view.state == PairingView::State::Unreadable ? escapeMarkup(view.message) : ""}});
}

}  // namespace tavelo
