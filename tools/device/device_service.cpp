#include "device_service.h"

#include <chrono>
#include <random>
#include <thread>
#include <variant>

#include "command_check.h"
#include "core/json/json_writer.h"
#include "core/text/utf8.h"
#include "device_clock.h"
#include "json_depth.h"
#include "output_safety.h"

namespace tavelo::device {
namespace {

// How far a command's time stamp may be from the device clock.
constexpr std::int64_t kClockWindowSeconds = 300;
// Far above what a person types within the clock window.
constexpr std::size_t kMaxRecentNonces = 200000;
constexpr const char* kStale = "stale timestamp";

// Parses body, unless it nests too deeply for the recursive parser and log writer; a
// discarded value either way when it is not usable.
nlohmann::json parseBounded(std::string_view body) {
  if (nestsDeeperThan(body, kMaxJsonNesting))
    return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
}

// Whether the text changed. The phone's input method keeps "/input" text as composing text;
// "/insert" and "/key/return" commit theirs in its place, as a phone commits what it showed
// underlined, so text mirrored before an Enter is not entered a second time.
bool apply(TextBuffer& buffer, std::string_view path, const Payload& body) {
  if (path == "/insert") return buffer.commit(textField(body, "text"));
  if (path == "/key/return") {
    (void)buffer.commit(textField(body, "text"));
    return buffer.commit("\n");
  }
  if (path == "/delete") return buffer.removeLast(integerField(body, "count"));
  if (path == "/input") {
    return buffer.compose(integerField(body, "delete"), textField(body, "insert"));
  }
  return false;
}

}  // namespace

DeviceService::DeviceService(crypto::P256PublicKey key, std::FILE* out, std::FILE* log,
                             int randomDelayMs)
    : key_(std::move(key)),
      out_(out),
      log_(log),
      randomDelayMs_(randomDelayMs),
      nonces_(kClockWindowSeconds, kMaxRecentNonces) {}

Reply DeviceService::handle(std::string_view method, std::string_view path, std::string_view body) {
  const Request request{method, path, body};
  const nlohmann::json noFields = nlohmann::json::object();
  if (!isCommandPath(path)) return reject(request, {404, "not found"}, noFields);
  if (method != "POST") return reject(request, {405, "method not allowed"}, noFields);

  if (nestsDeeperThan(body, kMaxJsonNesting)) {
    return reject(request, {400, "JSON body nests too deeply"}, noFields);
  }
  const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return reject(request, {400, "malformed JSON body"}, noFields);
  const nlohmann::json& fields = json.is_object() ? json : noFields;

  auto read = readCommandBody(path, json);
  if (auto* r = std::get_if<Rejection>(&read)) {
    return reject(request, {r->status, r->reason}, fields);
  }
  const Payload& payload = std::get<Payload>(read);
  if (auto r = checkSignature(key_, method, path, payload)) {
    return reject(request, {r->status, r->reason}, fields);
  }
  auto ts = readTimestamp(payload);
  if (auto* r = std::get_if<Rejection>(&ts)) return reject(request, {r->status, r->reason}, fields);
  const std::int64_t signedAt = std::get<std::int64_t>(ts);
  // One reading for both checks: a later reading at the nonce cache could forget this very
  // nonce just after the window check let the command through.
  const std::int64_t now = deviceNowSeconds();
  if (signedAt - now > kClockWindowSeconds || now - signedAt > kClockWindowSeconds) {
    return reject(request, {409, kStale}, fields);
  }

  randomPause();  // lets concurrent requests overtake each other, as on a real network

  std::lock_guard lock(mu_);
  Reply refused{0, ""};
  switch (nonces_.admit(textField(payload, "nonce"), signedAt, now)) {
    case NonceVerdict::Fresh:
      break;
    case NonceVerdict::Repeated:
      refused = {409, "repeated nonce"};
      break;
    case NonceVerdict::Stale:
      refused = {409, kStale};
      break;
    case NonceVerdict::Full:
      refused = {503, "too many recent commands"};
      break;
  }
  if (refused.status != 0) {
    logLocked(request, refused, fields, /*textChanged=*/false);
    return refused;
  }
  const bool changed = apply(buffer_, path, payload);
  const std::string line =
      "[" + std::string(path) + "] " + jsonStringLiteral(terminalSafe(buffer_.text())) + "\n";
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
  const Reply reply{200, ""};
  logLocked(request, reply, fields, changed);
  return reply;
}

Reply DeviceService::answerWithoutApplying(std::string_view method, std::string_view path,
                                           std::string_view body, int status) {
  const auto json = parseBounded(body);
  return reject({method, path, body}, {status, "simulated fault"},
                json.is_object() ? json : nlohmann::json::object());
}

Reply DeviceService::reject(const Request& request, Reply reply, const nlohmann::json& fields) {
  std::lock_guard lock(mu_);
  logLocked(request, reply, fields, /*textChanged=*/false);
  return reply;
}

void DeviceService::logLocked(const Request& request, const Reply& reply,
                              const nlohmann::json& fields, bool textChanged) {
  if (log_ == nullptr) return;
  nlohmann::json entry = {{"method", logSafeText(request.method)},
                          {"path", logSafeText(request.path)},
                          {"status", reply.status},
                          {"verdict", reply.body.empty() ? "accepted" : logSafeText(reply.body)},
                          {"bodyBytes", request.body.size()},
                          {"fields", logSafeJson(fields)},
                          {"textBytes", buffer_.text().size()},
                          {"recentNonces", nonces_.size()}};
  // The text only when it changed: a request that changes nothing (any refusal) costs a short
  // line, however long the text has grown.
  if (textChanged) entry["text"] = logSafeText(buffer_.text());
  // logSafe leaves only valid UTF-8; replace keeps dump() from throwing should that change.
  const std::string line =
      entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), log_);
  std::fflush(log_);
}

void DeviceService::randomPause() const {
  if (randomDelayMs_ <= 0) return;
  thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int> ms(0, randomDelayMs_);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms(rng)));
}

}  // namespace tavelo::device
