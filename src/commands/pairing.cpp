#include "commands/pairing.h"

#include <string>
#include <utility>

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

// A new key's text (base64 of its scalar); the caller wipes it.
Result<std::string> newKeyText() {
  auto key = SigningKey::generate();
  if (!key.ok()) return key.error();
  auto scalar = key->scalar();
  std::string text = base64Encode(scalar);
  crypto::wipe(scalar);
  return text;
}

// Generates a key and stores it unless a key setting appears first.
Error createKeyIfNone() {
  auto text = newKeyText();
  if (!text.ok()) return text.error();
  auto stored = storeNewKeyText(*text);
  crypto::wipe(*text);
  // Stored or not (another window was first), the key to show is read back from the setting.
  return stored.ok() ? Error() : stored.error();
}

// Replaces the stored key only if it still cannot be read when the new one is ready: a key
// that another window or tool has put there meanwhile stays.
Error replaceUnreadableKey() {
  auto text = newKeyText();
  if (!text.ok()) return text.error();
  Error result;
  auto stored = desktopPrivateKeyIfSet();
  if (!stored.ok()) {
    result = storeKeyText(*text);
  } else if (!*stored) {
    auto created = storeNewKeyText(*text);
    if (!created.ok()) result = created.error();
  }
  crypto::wipe(*text);
  return result;
}

PairingStep create() {
  PairingView view = currentPairingView();
  // An existing key, readable or not, is shown as it is and never replaced.
  if (view.state == PairingView::State::Unreadable) return onPairingPage(std::move(view));
  if (view.state == PairingView::State::NoKey) {
    if (auto err = createKeyIfNone())
      return onPairingPage(noKey("创建签名密钥失败: " + err.message()));
  }
  return onPairingPage(currentPairingView());
}

PairingStep recreate() {
  // A readable key is never replaced; its view shows it.
  PairingView before = currentPairingView();
  if (before.state == PairingView::State::KeyShown) return onPairingPage(std::move(before));
  const Error err = replaceUnreadableKey();
  PairingView view = currentPairingView();
  if (!err) return onPairingPage(std::move(view));
  if (view.state == PairingView::State::Unreadable)
    view.failure = "重新创建签名密钥失败: " + err.message();
  else if (view.state == PairingView::State::NoKey)
    view.message = "创建签名密钥失败: " + err.message();
  return onPairingPage(std::move(view));
}

}  // namespace

std::optional<PairingRequest> pairingRequestOf(std::string_view message) {
  auto decoded = decodeUiAction(message);
  if (!decoded.ok()) return std::nullopt;
  const std::string& action = decoded->action;
  if (action == "pairing.create") return PairingRequest::Create;
  if (action == "pairing.continue") return PairingRequest::Continue;
  if (action == "pairing.later") return PairingRequest::Later;
  if (action == "pairing.recreate") return PairingRequest::Recreate;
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
  switch (request) {
    case PairingRequest::Create:
      return create();
    case PairingRequest::Recreate:
      return recreate();
    case PairingRequest::Continue:
    case PairingRequest::Later:
      break;
  }
  return {PairingStep::Page::Input, {}};
}

std::string stepHTML(const PairingStep& step) {
  return step.page == PairingStep::Page::Input ? pageHTML() : pairingPageHTML(step.view);
}

}  // namespace tavelo
