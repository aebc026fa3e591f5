#include "commands/pairing.h"

#include <algorithm>

#include "core/json/ui_action_reader.h"
#include "core/text/base64.h"
#include "devicelink/signing.h"
#include "devicelink/signing_key.h"
#include "page/page_html.h"
#include "settings/signing_key_store.h"

namespace tavelo {
namespace {

PairingView unreadable(const Error& err) {
  PairingView view;
  view.state = PairingView::State::Unreadable;
  view.message = err.message();
  return view;
}

PairingView noKey(std::string message = {}) {
  PairingView view;
  view.state = PairingView::State::NoKey;
  view.message = std::move(message);
  return view;
}

PairingStep onPairingPage(PairingView view) {
  return {PairingStep::Page::Pairing, std::move(view)};
}

// Generates a key and stores it unless a key setting appears first.
Error createKeyIfNone() {
  auto key = SigningKey::generate();
  if (!key.ok()) return key.error();
  auto scalar = key->scalar();
  std::string text = base64Encode(scalar);
  crypto::wipe(scalar);
  auto stored = storeNewKeyText(text);
  crypto::wipe(text);
  // Stored or not (another window was first), the key to show is read back from the setting.
  return stored.ok() ? Error() : stored.error();
}

}  // namespace

std::optional<PairingRequest> pairingRequestOf(std::string_view message) {
  auto decoded = decodeUiAction(message);
  if (!decoded.ok()) return std::nullopt;
  const std::string& action = decoded->action;
  if (action == "pairing.create") return PairingRequest::Create;
  if (action == "pairing.continue") return PairingRequest::Continue;
  if (action == "pairing.later") return PairingRequest::Later;
  return std::nullopt;
}

PairingView currentPairingView() {
  // One read of the setting: no key, an unreadable one, or the key to show.
  auto key = desktopPrivateKeyIfSet();
  if (!key.ok()) return unreadable(key.error());
  if (!*key) return noKey();
  PairingView view;
  view.state = PairingView::State::KeyShown;
  view.publicKey = base64Encode((*key)->publicPoint());
  view.keyId = envOrDefault("TAVELO_KEY_ID", kDefaultKeyId);
  return view;
}

PairingStep startupStep() {
  PairingView view = currentPairingView();
  if (view.state == PairingView::State::KeyShown) return {PairingStep::Page::Input, {}};
  return onPairingPage(std::move(view));
}

PairingStep handlePairingRequest(PairingRequest request) {
  if (request != PairingRequest::Create) return {PairingStep::Page::Input, {}};
  PairingView view = currentPairingView();
  // An existing key, readable or not, is shown as it is and never replaced.
  if (view.state != PairingView::State::NoKey) return onPairingPage(std::move(view));
  if (auto err = createKeyIfNone())
    return onPairingPage(noKey("创建签名密钥失败: " + err.message()));
  return onPairingPage(currentPairingView());
}

std::string stepHTML(const PairingStep& step) {
  return step.page == PairingStep::Page::Input ? pageHTML() : pairingPageHTML(step.view);
}

}  // namespace tavelo
