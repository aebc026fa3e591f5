/*
 * Maps each action name in the page's messages to the function that runs it. The rows of kActions
 * share one function signature, so small adapters above the table drop or fix arguments, while
 * postInsert, postRealtime and postClear fit as they are. findPageAction returns a pointer into
 * the table, whose static storage keeps it valid after the call.
 */
#include "commands/page_actions.h"

#include <array>
#include <string>

#include "commands/text_mirror.h"
#include "devicelink/command_paths.h"
#include "settings/saved_address.h"

namespace tavelo {
namespace {

// Saving contacts no phone, so the Error from saveIP is wrapped as a result with nothing sent.
DeliveryResult saveAddress(std::string_view address, std::string_view /*text*/) {
  return DeliveryResult::notSent(saveIP(address));
}
DeliveryResult realtimeDelete(std::string_view address, std::string_view /*text*/) {
  return postRealtimeDelete(address);
}
// Unlike realtimeDelete, this passes the page's text along with the count of 1.
DeliveryResult deleteOne(std::string_view address, std::string_view pageText) {
  return postDeleteSync(address, 1, pageText);
}
DeliveryResult pressReturn(std::string_view address, std::string_view text) {
  return postSignedReport(address, "POST", command_path::kReturn, {{"text", std::string(text)}});
}

constexpr std::array kActions = {
    PageAction{"saveIP", "nothing: the address is saved", QueueTreatment::saveAddress, saveAddress},
    PageAction{"insert", "/insert with the text, in pieces when long; the record stays",
               QueueTreatment::inTurn, postInsert},
    PageAction{"realtime",
               "/input with the change from the record (in pieces when long); the record "
               "follows each piece the phone took",
               QueueTreatment::mergedAndRetried, postRealtime},
    PageAction{"realtimeDelete", "/delete of one code point; the record loses it",
               QueueTreatment::inTurn, realtimeDelete},
    PageAction{"delete", "/delete of one code point; the record follows the phone",
               QueueTreatment::inTurn, deleteOne},
    PageAction{"clear", "/delete of 200 twice, or of the whole record; the record empties",
               QueueTreatment::inTurn, postClear},
    PageAction{"return", "/key/return with the text; the record stays", QueueTreatment::inTurn,
               pressReturn},
};

}  // namespace

std::span<const PageAction> pageActions() {
  return kActions;
}

const PageAction* findPageAction(std::string_view name) {
  for (const PageAction& action : kActions) {
    // The first match wins, so a second row with the same name would never be found here.
    if (action.name == name) return &action;
  }
  return nullptr;
}

}  // namespace tavelo
