// Realtime mirroring: per phone, the text it is known to have, so that only the change
// travels. A phone is its address's deviceKey, so "127.0.0.1", "http://127.0.0.1:5050" and
// "127.0.0.1:5050/" share one record. Commands for one phone go out one at a time, in the
// order in which they were called; each is worked out against the record that the one before
// it left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "devicelink/post_signed.h"

namespace tavelo {

// A text longer than one request takes travels as several requests, each under the phone's
// body limit (see kTextBytesPerRequest), cut between code points.
//
// A record moves on (becomes the record with the command applied: "/input" drops "delete"
// code points from the end and appends "insert", "/delete" drops "count") when the phone
// accepts the command or when its fate cannot be known (sent in full, no reply). It stays
// when the command certainly did not arrive, so the next change carries what is missing.

void setRealtimeText(std::string_view address, std::string_view text);
// Sends what the phone lacks of `text`. A change too long for one request goes in pieces, each
// moving the record on when it gets through or may have (the pieces after an unanswered one
// still go); the first piece that certainly did not arrive stops the rest, and the next call
// carries what is missing.
DeliveryResult postRealtime(std::string_view address, std::string_view text);
DeliveryResult postDelete(std::string_view address, std::int64_t count);
// pageText is the page's text after its delete; the record follows the phone, not the page.
DeliveryResult postDeleteSync(std::string_view address, std::int64_t count,
                              std::string_view pageText);
DeliveryResult postRealtimeDelete(std::string_view address);
// "/delete" with count 200 twice, or, when the record is longer than 400 code points, as many
// times as it takes to cover it; the first failure stops the rest.
DeliveryResult postClear(std::string_view address, std::string_view pageText);

// A deferred insert: the text as "/insert" requests, in pieces when it is long. The first
// failure stops the rest, and its error ends with how many characters reached the phone.
DeliveryResult postInsert(std::string_view address, std::string_view text);

// Forgets what every phone was sent, in each phone's turn after the commands called before: the
// page that typed it is gone, and the phones keep their text. The next realtime text is added
// after what a phone has instead of replacing it.
void forgetRealtimeTexts();

// The text recorded for the phone an address names (empty when there is none). For tests and
// tools.
std::string realtimeTextFor(std::string_view address);
// How many mirroring commands for the address have taken their turn so far (started, waiting
// or done; a forgetting counts as one), so a test can start calls in a known order.
std::uint64_t commandsStartedFor(std::string_view address);

}  // namespace tavelo
