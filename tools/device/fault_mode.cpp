/*
 * Translates between the control protocol's mode names and FaultMode values. Parsing trims the
 * text, compares it with the fixed names and reads a number only for "status"; naming goes the
 * other way, so a name it gives parses back to an equal mode.
 */
#include "fault_mode.h"

#include <charconv>

namespace tavelo::device {
namespace {

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // For " hang\n" first is 1 and the last kept character is at 4, giving a length of 4.
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

Result<FaultMode> parseFaultMode(std::string_view text) {
  using Kind = FaultMode::Kind;
  const std::string_view t = trimmed(text);
  if (t == "none") return FaultMode{Kind::None};
  if (t == "refuse") return FaultMode{Kind::Refuse};
  if (t == "unanswered") return FaultMode{Kind::Unanswered};
  if (t == "hang") return FaultMode{Kind::HangAfterApply};
  if (t == "close-after-apply") return FaultMode{Kind::CloseAfterApply};
  if (t == "close-before-read") return FaultMode{Kind::CloseBeforeRead};
  if (t.starts_with("status ")) {
    // 7 is the length of "status ", and trimming again allows more blanks before the code.
    const std::string_view code = trimmed(t.substr(7));
    int status = 0;
    // from_chars stops at the first character that is not a digit, so "503x" parses as 503; the
    // check on end refuses it.
    const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), status);
    // Only codes outside 2xx: a phone that answers 2xx and applies nothing lies in a way no
    // desktop can detect, so it is nothing to test against.
    if (ec == std::errc() && end == code.data() + code.size() && status >= 300 && status <= 599) {
      return FaultMode{Kind::Status, status};
    }
  }
  return fail("unknown fault mode: " + std::string(t));
}

std::string faultModeName(const FaultMode& mode) {
  switch (mode.kind) {
    case FaultMode::Kind::None:
      return "none";
    case FaultMode::Kind::Refuse:
      return "refuse";
    case FaultMode::Kind::Unanswered:
      return "unanswered";
    case FaultMode::Kind::Status:
      return "status " + std::to_string(mode.status);
    case FaultMode::Kind::HangAfterApply:
      return "hang";
    case FaultMode::Kind::CloseAfterApply:
      return "close-after-apply";
    case FaultMode::Kind::CloseBeforeRead:
      return "close-before-read";
  }
  return "none";
}

}  // namespace tavelo::device
