// Mirrors a text that only grows (standard input, line by line) as realtime "/input"
// commands. Since the text only grows, what the phone lacks is always its tail: each step
// costs time in proportion to that tail, not to the whole text so far.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"
#include "devicelink/post_signed.h"

namespace tavelo::send {

// How one round of sending went.
struct SendOutcome {
  // The first piece that went out in full without a reply: it counts as delivered, since it
  // may have been applied, and the pieces after it still went.
  Error unanswered;
  // The piece that certainly did not arrive and stopped the rest; done() when none did.
  DeliveryResult stopped = DeliveryResult::done();
};

class AppendingMirror {
 public:
  explicit AppendingMirror(std::string_view address);

  // Adds text to the end of what the phone lacks. Ill-formed bytes become U+FFFD, as in every
  // realtime change; a line feed never splits a character, so lines may come one at a time.
  void append(std::string_view text);

  // Sends what the phone lacks. The wire form is the realtime action's: "delete" 0 and the
  // tail as "insert", in pieces of at most kTextBytesPerRequest escaped bytes. As with the
  // window's record, a piece that may have arrived is not sent again.
  SendOutcome send();

  bool owes() const { return sent_ < owed_.size(); }
  std::size_t owedCodePoints() const;

 private:
  std::string address_;
  // owed_ from sent_ on is what the phone lacks; the part before is dropped now and then, so
  // a long outage does not copy the whole text once per line.
  std::string owed_;
  std::size_t sent_ = 0;
};

}  // namespace tavelo::send
