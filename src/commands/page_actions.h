// The page's actions, one row each: what the dispatcher runs, how the window's queue treats
// it, and how tavelo-send names it. A new action is a new row here (and the page's script that
// posts it).
#pragma once

#include <span>
#include <string_view>

#include "devicelink/post_signed.h"

namespace tavelo {

// How the window's queue holds an action while it waits its turn.
enum class QueueTreatment {
  // Saved at once, no phone involved.
  saveAddress,
  // The page's whole text: a newer one for the same phone replaces a waiting one, it never
  // expires, and after an outage it is tried again until the phone has it.
  mergedAndRetried,
  // One command in its turn: it expires after the queue's longest wait, and is not retried.
  inTurn,
};

struct PageAction {
  std::string_view name;  // "action" in the page's message
  // What reaches the phone, for the reader: the command paths and what becomes of the record
  // of the mirrored text.
  std::string_view sends;
  QueueTreatment queue;
  // Runs it for the trimmed address and the message's text.
  DeliveryResult (*run)(std::string_view address, std::string_view text);
};

std::span<const PageAction> pageActions();
// The action of that name (exact, case-sensitive); nullptr for none.
const PageAction* findPageAction(std::string_view name);

}  // namespace tavelo
