/*
 * Renders the pairing page by mapping a PairingView to the values of the template's placeholders.
 * Each state fills its own placeholders and leaves the others empty, and fillTemplate puts the
 * values in.
 */
#include "page/pairing_page.h"

#include <utility>

#include "page/page_template_data.h"
#include "page/qr_svg.h"
#include "page/template_fill.h"

namespace tavelo {
namespace {

std::string_view stateName(PairingView::State state) {
  switch (state) {
    case PairingView::State::KeyShown:
      return "key";
    case PairingView::State::Unreadable:
      return "unreadable";
    // Leaves the switch, so the return below also covers a value outside the enum.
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
  const bool unreadable = view.state == PairingView::State::Unreadable;
  std::string qr;
  // view.message serves two states: it becomes the notice for NoKey and the error for Unreadable.
  std::string notice = view.state == PairingView::State::NoKey ? escapeMarkup(view.message) : "";
  if (shown) {
    auto svg = qrSvg(view.publicKey, "公钥二维码");
    if (svg.ok()) {
      qr = std::move(*svg);
    } else {
      // A failed drawing does not fail the page: the error takes the code's place and the key text
      // is still shown.
      qr = "<p class=\"error\">" + escapeMarkup(svg.error().message()) + "</p>";
    }
  }
  return fillTemplate(pairingTemplate(),
                      {{"{{.State}}", std::string(stateName(view.state))},
                       {"{{.Notice}}", std::move(notice)},
                       {"{{.QrSvg}}", std::move(qr)},
                       {"{{.PublicKey}}", shown ? escapeMarkup(view.publicKey) : ""},
                       {"{{.KeyId}}", shown ? escapeMarkup(view.keyId) : ""},
                       {"{{.Error}}", unreadable ? escapeMarkup(view.message) : ""},
                       {"{{.Failure}}", unreadable ? escapeMarkup(view.failure) : ""}});
}

}  // namespace tavelo
