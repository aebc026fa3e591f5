// Which of the window's two pages the user sees. The input page is made first and lives as long
// as the window; the pairing page lies over it from the moment it is wanted (at start, when no
// readable key is stored, or from the window's menu) until a pairing request leads back to the
// input page, which shows again as it was, never reloaded. The window counts as open, and the
// keyboard goes to a page, once the page the user sees has loaded.
#pragma once

#include "commands/pairing.h"

namespace tavelo {

enum class WindowPage { Input, Pairing };

class PageStack {
 public:
  // The page the window opens on for the start-up step.
  static WindowPage startPage(const PairingStep& start) {
    return start.page == PairingStep::Page::Pairing ? WindowPage::Pairing : WindowPage::Input;
  }

  void openPairing() { pairingOnTop_ = true; }
  void closePairing() { pairingOnTop_ = false; }
  bool pairingOnTop() const { return pairingOnTop_; }

  // What the user sees: the pairing page once its view exists while it is wanted on top;
  // until then the input page.
  WindowPage shown(bool pairingViewMade) const {
    return pairingOnTop_ && pairingViewMade ? WindowPage::Pairing : WindowPage::Input;
  }

 private:
  bool pairingOnTop_ = false;
};

}  // namespace tavelo
