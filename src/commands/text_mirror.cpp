#include "commands/text_mirror.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "commands/text_diff.h"
#include "core/text/utf8.h"
#include "devicelink/command_paths.h"
#include "devicelink/endpoint.h"
#include "devicelink/failure_text.h"

namespace tavelo {
namespace {

// One phone. A command takes a ticket when it is called and works out, sends and records
// its change only when its ticket is served, so a change is always worked out against what
// the command before it left, and reaches the phone after it. The turn is held across the
// request; realtimeMu never is.
struct AddressMirror {
  std::string text;  // written only by the command whose turn it is, under realtimeMu
  std::uint64_t nextTicket = 0;
  std::uint64_t serving = 0;
  std::condition_variable turnDone;
};

std::mutex realtimeMu;  // guards the map and every field of its entries
// Keyed by deviceKey: every spelling of one phone's address shares its record and its turns.
// Entries live as long as the process, like the records; unique_ptr keeps them in place.
std::unordered_map<std::string, std::unique_ptr<AddressMirror>> realtimeTexts;

// An address as a command reads it, once: the phone's key and where its requests go.
class Phone {
 public:
  explicit Phone(std::string_view address)
      : typed_(address),
        endpoint_(parseDeviceAddress(address)),
        key_(deviceKey(address, endpoint_)) {}

  const std::string& key() const { return key_; }
  DeliveryResult post(std::string_view path, const Payload& payload) const {
    if (!endpoint_.ok()) return DeliveryResult::notSent(endpoint_.error());
    return postSignedReport(*endpoint_, typed_, "POST", path, payload);
  }

 private:
  std::string_view typed_;
  Result<DeviceEndpoint> endpoint_;
  std::string key_;
};

class Turn {
 public:
  explicit Turn(const Phone& phone) : Turn(phone.key()) {}
  explicit Turn(const std::string& key) {
    std::unique_lock lock(realtimeMu);
    auto& slot = realtimeTexts[key];
    if (!slot) slot = std::make_unique<AddressMirror>();
    mirror_ = slot.get();
    const std::uint64_t ticket = mirror_->nextTicket++;
    mirror_->turnDone.wait(lock, [&] { return mirror_->serving == ticket; });
  }
  ~Turn() {
    // A failed or timed-out command gives up its turn like a successful one.
    std::lock_guard lock(realtimeMu);
    ++mirror_->serving;
    mirror_->turnDone.notify_all();
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  // Only the turn's holder writes the text, so it may read it without realtimeMu.
  const std::string& text() const { return mirror_->text; }
  void record(std::string text) {
    std::lock_guard lock(realtimeMu);
    mirror_->text = std::move(text);
  }

 private:
  AddressMirror* mirror_ = nullptr;
};

constexpr std::int64_t kClearStep = 200;

std::int64_t deleteCount(std::int64_t count) {
  return std::max<std::int64_t>(count, 1);
}

// Sends one command and moves the record on to `applied` when the phone has it or may have it.
DeliveryResult sendAndRecord(Turn& turn, const Phone& phone, std::string_view path,
                             const Payload& payload, std::string applied) {
  DeliveryResult result = phone.post(path, payload);
  if (result.mayHaveArrived()) turn.record(std::move(applied));
  return result;
}

DeliveryResult deleteAndRecord(Turn& turn, const Phone& phone, std::int64_t count) {
  count = deleteCount(count);
  std::string applied(withoutLastCodePoints(turn.text(), count));
  return sendAndRecord(turn, phone, command_path::kDelete, {{"count", count}}, std::move(applied));
}

}  // namespace

void setRealtimeText(std::string_view address, std::string_view text) {
  const Phone phone(address);
  Turn turn(phone);
  turn.record(std::string(text));
}

void forgetRealtimeTexts() {
  std::vector<std::string> keys;
  {
    std::lock_guard lock(realtimeMu);
    keys.reserve(realtimeTexts.size());
    for (const auto& entry : realtimeTexts) keys.push_back(entry.first);
  }
  // Each in its turn: a command under way for that phone finishes against the record it started
  // with, and the next one starts from nothing.
  for (const std::string& key : keys) {
    Turn turn(key);
    turn.record({});
  }
}

std::string realtimeTextFor(std::string_view address) {
  std::lock_guard lock(realtimeMu);
  const auto it = realtimeTexts.find(deviceKey(address));
  return it == realtimeTexts.end() ? std::string() : it->second->text;
}

std::uint64_t commandsStartedFor(std::string_view address) {
  std::lock_guard lock(realtimeMu);
  const auto it = realtimeTexts.find(deviceKey(address));
  return it == realtimeTexts.end() ? 0 : it->second->nextTicket;
}

DeliveryResult postRealtime(std::string_view address, std::string_view text) {
  const Phone phone(address);
  Turn turn(phone);
  const TextDiff diff = diffText(turn.text(), text);
  if (diff.deleteCount == 0 && diff.insert.empty()) return DeliveryResult::noRequest();
  std::int64_t deleteCount = diff.deleteCount;
  std::string_view rest = diff.insert;
  DeliveryResult unanswered = DeliveryResult::done();
  do {
    const std::string_view piece = nextRequestPiece(rest);
    rest.remove_prefix(piece.size());
    std::string applied(withoutLastCodePoints(turn.text(), deleteCount));
    applied += piece;
    DeliveryResult result = sendAndRecord(turn, phone, command_path::kInput,
                                          {{"delete", deleteCount}, {"insert", std::string(piece)}},
                                          std::move(applied));
    if (!result.mayHaveArrived()) return result;
    if (result.failed() && !unanswered.failed()) unanswered = std::move(result);
    deleteCount = 0;
  } while (!rest.empty());
  return unanswered;
}

DeliveryResult postInsert(std::string_view address, std::string_view text) {
  if (text.empty()) return DeliveryResult::noRequest();
  const Phone phone(address);
  std::string_view rest = text;
  std::size_t delivered = 0;
  bool pieces = false;
  do {
    const std::string_view piece = nextRequestPiece(rest);
    rest.remove_prefix(piece.size());
    pieces = pieces || !rest.empty();
    DeliveryResult result = phone.post(command_path::kInsert, {{"text", std::string(piece)}});
    if (result.failed()) {
      if (pieces) {
        result.error = result.error.withPart(deliveredPartLine(countCodePoints(text), delivered));
      }
      return result;
    }
    delivered += countCodePoints(piece);
  } while (!rest.empty());
  return DeliveryResult::done();
}

DeliveryResult postDelete(std::string_view address, std::int64_t count) {
  return Phone(address).post(command_path::kDelete, {{"count", deleteCount(count)}});
}

DeliveryResult postDeleteSync(std::string_view address, std::int64_t count, std::string_view) {
  const Phone phone(address);
  Turn turn(phone);
  return deleteAndRecord(turn, phone, count);
}

DeliveryResult postRealtimeDelete(std::string_view address) {
  const Phone phone(address);
  Turn turn(phone);
  return deleteAndRecord(turn, phone, 1);
}

DeliveryResult postClear(std::string_view address, std::string_view) {
  // Requests of 200 each: two, or as many as it takes to empty what the phone was sent, so a
  // long text mirrored in realtime leaves nothing behind. The record follows each that arrived.
  const Phone phone(address);
  Turn turn(phone);
  const std::size_t recorded = countCodePoints(turn.text());
  const auto step = static_cast<std::size_t>(kClearStep);
  const std::size_t requests = std::max<std::size_t>(2, (recorded + step - 1) / step);
  DeliveryResult result = DeliveryResult::done();
  for (std::size_t i = 0; i < requests; ++i) {
    result = deleteAndRecord(turn, phone, kClearStep);
    if (result.failed()) return result;
  }
  return result;
}

}  // namespace tavelo
