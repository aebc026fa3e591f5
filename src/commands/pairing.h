// The pairing page's own handler: its messages (create, recreate, go on, later) never reach the
// page-message dispatcher. Each answer is the next page the host renders and loads itself; the
// host never posts to a page or runs script in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "page/pairing_page.h"

namespace tavelo {

enum class PairingRequest {
  Create,    // {"action":"pairing.create"}: create the key unless one exists, then show it
  Continue,  // {"action":"pairing.continue"}: on to the input page
  Later,     // {"action":"pairing.later"}: the input page without a key
  Recreate,  // {"action":"pairing.recreate"}: replace a stored key that cannot be read
};

// What the window shows next.
struct PairingStep {
  enum class Page { Pairing, Input };
  Page page = Page::Pairing;
  PairingView view;  // for Page::Pairing
};

// The request a page message carries, or nullopt for every other message (those go to the
// page-message dispatcher exactly as before).
std::optional<PairingRequest> pairingRequestOf(std::string_view message);

// The pairing page as the stored key stands now: no key, the key shown, or its read error.
PairingView currentPairingView();

// At start: the input page when a readable key is stored; otherwise the pairing page, which
// offers to create one or shows why the stored one cannot be read.
PairingStep startupStep();

// Runs one request. Create writes a new key only where none exists (never replaces one, even
// one that cannot be read); when another window created one first, that key is shown. Recreate
// replaces the stored key only while it still cannot be read, and creates one where none
// exists; a readable key is shown as it is.
// Page::Input means back to the input page: a host that keeps it loaded shows it again as it
// was, never reloaded.
PairingStep handlePairingRequest(PairingRequest request);

// The HTML of the step: the pairing page for its view, or the input page.
std::string stepHTML(const PairingStep& step);

}  // namespace tavelo
