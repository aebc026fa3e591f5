// Errors travel as values: an operation returns an Error (empty on success) or a Result<T>.
// Both are [[nodiscard]]: a dropped Error is a failure nobody hears of.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavelo {

// What a failure is, for the decisions that tell failures apart; set where the check fails.
// A delivery keeps its own account (end reason, reply status) beside its error: only the
// phone's refusal of the signature, which asks the user to pair again, has a kind of its own.
enum class ErrorKind {
  Other,             // nothing decides by it
  AddressEmpty,      // no address to send to
  AddressRefused,    // an address the program does not send to
  KeyMissing,        // no signing key setting
  KeyUnreadable,     // a signing key setting that cannot be read or holds no valid key
  SignatureRefused,  // the phone answered 401 or 403
  QueueFull,         // the window's queue holds as much as it may; the command was not taken
  CommandExpired,    // a command waited too long in the window's queue and was not sent
};

// A failure's text is one or more parts: what the user reads first, then the technical lines.
// message() is the parts joined by line breaks, for a terminal or a log; a window shows the
// parts themselves, so a line break inside a part never starts a new one.
class [[nodiscard]] Error {
 public:
  Error() = default;  // success
  static Error failure(std::string message, ErrorKind kind = ErrorKind::Other) {
    return Error({std::move(message)}, kind);
  }
  static Error failure(std::vector<std::string> parts, ErrorKind kind = ErrorKind::Other) {
    return Error(std::move(parts), kind);
  }

  bool failed() const { return failed_; }
  explicit operator bool() const { return failed_; }
  const std::string& message() const { return message_; }
  const std::vector<std::string>& parts() const { return parts_; }
  // Other for success.
  ErrorKind kind() const { return kind_; }
  // The same failure under a new first part, what the user reads first: the failure's own
  // parts (the system's words, say) become the technical lines below it.
  Error withFirstPart(std::string part) const {
    std::vector<std::string> parts = {std::move(part)};
    parts.insert(parts.end(), parts_.begin(), parts_.end());
    return Error(std::move(parts), kind_);
  }
  // The same failure with one more part after the others.
  Error withPart(std::string part) const {
    std::vector<std::string> parts = parts_;
    parts.push_back(std::move(part));
    return Error(std::move(parts), kind_);
  }
  // The same failure (a success stays one) of another kind.
  Error withKind(ErrorKind kind) const {
    Error same = *this;
    if (failed_) same.kind_ = kind;
    return same;
  }

 private:
  Error(std::vector<std::string> parts, ErrorKind kind)
      : failed_(true), kind_(kind), parts_(std::move(parts)) {
    for (const auto& part : parts_) {
      if (&part != &parts_.front()) message_ += '\n';
      message_ += part;
    }
  }
  bool failed_ = false;
  ErrorKind kind_ = ErrorKind::Other;
  std::string message_;
  std::vector<std::string> parts_;
};

inline Error fail(std::string message, ErrorKind kind = ErrorKind::Other) {
  return Error::failure(std::move(message), kind);
}
inline Error fail(std::vector<std::string> parts, ErrorKind kind = ErrorKind::Other) {
  return Error::failure(std::move(parts), kind);
}

// A Result holds either a value or a failed Error; ok() means "holds a value".
//
// Built from an Error that did not fail (`return someCheck();` where the check passed), there is
// no value to hold. Forbidding that at compile time would need a separate failure type at every
// `return x.error()`; instead such a Result is a failure with an internal message, so a caller
// never reads ok() and then dereferences nothing.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error)                            // NOLINT: implicit on purpose
      : error_(error.failed() ? std::move(error) : fail(kNoValueMessage)) {}

  bool ok() const { return value_.has_value(); }
  const Error& error() const { return error_; }
  T& value() { return checked(); }
  const T& value() const { return checked(); }
  T& operator*() { return checked(); }
  const T& operator*() const { return checked(); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &checked(); }

  static constexpr const char* kNoValueMessage =
      "内部错误：操作没有给出结果 (a Result was built from a success Error)";

 private:
  // Debug and sanitizer builds stop at the first read of a missing value, naming the failure;
  // release builds keep std::optional's unchecked access.
  T& checked() {
#ifndef NDEBUG
    if (!value_) missingValue();
#endif
    return *value_;
  }
  const T& checked() const {
#ifndef NDEBUG
    if (!value_) missingValue();
#endif
    return *value_;
  }
  [[noreturn]] void missingValue() const {
    std::fprintf(stderr, "tavelo: read the value of a failed Result: %s\n",
                 error_.message().c_str());
    std::abort();
  }

  std::optional<T> value_;
  Error error_;
};

}  // namespace tavelo
