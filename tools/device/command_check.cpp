/*
 * Turns a JSON command body into a flat payload, checking it against a table of required fields
 * per path, then verifies its signature and reads its timestamp. A caller has to confirm the path
 * with isCommandPath before readCommandBody, which dereferences the rule it looks up. The later
 * steps rely on readCommandBody having succeeded, because they fetch fields through accessors that
 * throw on a missing or mistyped one. Refusals travel back as Rejection values, 400 for a
 * malformed body and 401 for a signature that does not hold.
 */
#include "command_check.h"

#include <array>
#include <limits>

#include "core/text/base64.h"
#include "core/text/utf8.h"
#include "devicelink/command_paths.h"
#include "devicelink/signing.h"

namespace tavelo::device {
namespace {

enum class Kind { Text, Integer };

struct FieldRule {
  const char* name;
  Kind kind;
  // Inclusive: a count of 1 passes and 0 is refused, while a delete of 0 passes.
  std::int64_t min = 0;  // integers only
};

struct CommandRule {
  std::string_view path;
  std::vector<FieldRule> fields;
};

// The table is a function-local static, so the rule pointers ruleFor hands out stay valid after
// the call.
const std::array<CommandRule, 4>& commandRules() {
  static const std::array<CommandRule, 4> rules = {{
      {command_path::kInsert, {{"text", Kind::Text}}},
      {command_path::kReturn, {{"text", Kind::Text}}},
      {command_path::kDelete, {{"count", Kind::Integer, 1}}},
      {command_path::kInput, {{"delete", Kind::Integer, 0}, {"insert", Kind::Text}}},
  }};
  return rules;
}

const CommandRule* ruleFor(std::string_view path) {
  for (const auto& rule : commandRules()) {
    if (rule.path == path) return &rule;
  }
  return nullptr;
}

Rejection badRequest(std::string reason) {
  return {400, std::move(reason)};
}

// A member name from the request, quoted in a one-line reason: no control character of the
// sender's reaches the reply, the log or whoever reads them.
std::string quotedName(std::string_view name) {
  // Appended, not `"\"" + safe`: GCC 12 with _FORTIFY_SOURCE warns falsely (-Wrestrict) about
  // the insert at the front that that operator makes.
  const std::string safe = singleLineSafe(name);
  std::string quoted;
  quoted.reserve(safe.size() + 2);
  quoted += '"';
  quoted += safe;
  quoted += '"';
  return quoted;
}

}  // namespace

bool isCommandPath(std::string_view path) {
  return ruleFor(path) != nullptr;
}

std::variant<Payload, Rejection> readCommandBody(std::string_view path,
                                                 const nlohmann::json& body) {
  if (!body.is_object()) return badRequest("body must be a JSON object");
  Payload fields;
  // Members that no rule names are kept too, as long as they are strings or integers, so they are
  // part of what payloadHash later receives.
  for (const auto& [name, value] : body.items()) {
    if (value.is_string()) {
      fields[name] = value.get<std::string>();
    } else if (value.is_number_integer()) {
      // The JSON library holds large positive integers as unsigned. Without this test
      // 9223372036854775808, one above the signed maximum, would turn negative in the conversion
      // below.
      if (value.is_number_unsigned() &&
          value.get<std::uint64_t>() >
              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return badRequest("field " + quotedName(name) + " is out of range");
      }
      fields[name] = value.get<std::int64_t>();
    } else {
      // Floats land here even when whole, such as 1.0, as do booleans, null, arrays and nested
      // objects.
      return badRequest("field " + quotedName(name) + " must be a string or an integer");
    }
  }

  // A copy, so that appending the common fields leaves the shared table unchanged.
  std::vector<FieldRule> rules = ruleFor(path)->fields;
  for (const char* common : {"keyId", "ts", "nonce", "sig"}) rules.push_back({common, Kind::Text});
  for (const auto& rule : rules) {
    const auto it = fields.find(rule.name);
    const std::string quoted = std::string("\"") + rule.name + "\"";
    if (it == fields.end()) return badRequest("missing field " + quoted);
    if (rule.kind == Kind::Text) {
      if (!std::holds_alternative<std::string>(it->second)) {
        return badRequest("field " + quoted + " must be a string");
      }
    } else {
      // A quoted number such as "3" is held as a string, so get_if gives null and it is refused,
      // not converted.
      const auto* n = std::get_if<std::int64_t>(&it->second);
      if (n == nullptr) return badRequest("field " + quoted + " must be an integer");
      if (*n < rule.min) {
        return badRequest("field " + quoted + " must be at least " + std::to_string(rule.min));
      }
    }
  }
  // Must follow the loop, which has established that nonce is present and a string. Exactly 128
  // bytes still passes.
  if (textField(fields, "nonce").size() > kMaxNonceBytes) {
    return badRequest("field \"nonce\" is longer than " + std::to_string(kMaxNonceBytes) +
                      " bytes");
  }
  return fields;
}

std::optional<Rejection> checkSignature(const crypto::P256PublicKey& key, std::string_view method,
                                        std::string_view path, const Payload& body) {
  auto der = base64Decode(textField(body, "sig"));
  if (!der.ok()) return Rejection{401, "signature is not valid base64"};
  const std::string input =
      signingInput(textField(body, "keyId"), method, path, textField(body, "ts"),
                   textField(body, "nonce"), payloadHash(body));  // the hash leaves out sig
  auto good = key.verifyDigest(crypto::sha256(input), *der);
  // An error from the verification and a plain mismatch both end in 401, but only the first passes
  // on the underlying message.
  if (!good.ok()) return Rejection{401, good.error().message()};
  if (!*good) return Rejection{401, "bad signature"};
  return std::nullopt;
}

std::variant<std::int64_t, Rejection> readTimestamp(const Payload& body) {
  const std::string& ts = textField(body, "ts");
  // Eighteen digits reach at most 999999999999999999, which fits in 64 signed bits, so the sum
  // below cannot overflow. The empty case needs its own test, as the loop would otherwise yield 0.
  if (ts.empty() || ts.size() > 18) return badRequest("field \"ts\" must be decimal seconds");
  std::int64_t value = 0;
  for (char c : ts) {
    if (c < '0' || c > '9') return badRequest("field \"ts\" must be decimal seconds");
    value = value * 10 + (c - '0');
  }
  return value;
}

// The reference points into body, so it must not outlive it.
const std::string& textField(const Payload& body, const std::string& name) {
  return std::get<std::string>(body.at(name));
}

std::int64_t integerField(const Payload& body, const std::string& name) {
  return std::get<std::int64_t>(body.at(name));
}

}  // namespace tavelo::device
