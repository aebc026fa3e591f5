#include "commands/text_mirror.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "commands/text_diff.h"
#include "devicelink/post_signed.h"

namespace tavelo {
namespace {

// Turns of one address: each command takes a ticket while its record is written and is sent
// only after the command before it has finished, so a later difference can never overtake the
// one it was worked out after. Entries live as long as the records, like the records.
struct AddressTurns {
  std::uint64_t nextTicket = 0;
  std::uint64_t serving = 0;
  std::condition_variable done;
};

std::mutex realtimeMu;  // guards realtimeTexts and turns; never held during a request
std::unordered_map<std::string, std::string> realtimeTexts;
std::unordered_map<std::string, AddressTurns> turns;

class Turn {
 public:
  // Call with realtimeMu held.
  explicit Turn(const std::string& address)
      : turns_(&turns[address]), ticket_(turns_->nextTicket++) {}
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() {
    // A failed or timed-out request gives up its turn like a successful one.
    std::lock_guard lock(realtimeMu);
    ++turns_->serving;
    turns_->done.notify_all();
  }
  void wait() {
    std::unique_lock lock(realtimeMu);
    turns_->done.wait(lock, [&] { return turns_->serving == ticket_; });
  }

 private:
  AddressTurns* turns_;
  std::uint64_t ticket_;
};

// Records text for the address and takes the address's next turn, under one lock.
std::unique_ptr<Turn> recordAndTakeTurn(std::string_view address, std::string_view text) {
  std::lock_guard lock(realtimeMu);
  std::string key(address);
  realtimeTexts[key].assign(text);
  return std::make_unique<Turn>(key);
}

Error sendDelete(std::string_view address, std::int64_t count) {
  return postSigned(address, "POST", "/delete", {{"count", std::max<std::int64_t>(count, 1)}});
}

}  // namespace

void setRealtimeText(std::string_view address, std::string_view text) {
  std::lock_guard lock(realtimeMu);
  realtimeTexts[std::string(address)].assign(text);
}

std::string realtimeTextFor(std::string_view address) {
  std::lock_guard lock(realtimeMu);
  const auto it = realtimeTexts.find(std::string(address));
  return it == realtimeTexts.end() ? std::string() : it->second;
}

Error postRealtime(std::string_view address, std::string_view text) {
  TextDiff diff;
  std::unique_ptr<Turn> turn;
  {
    std::lock_guard lock(realtimeMu);
    std::string key(address);
    std::string& recorded = realtimeTexts[key];
    diff = diffText(recorded, text);
    recorded.assign(text);
    if (diff.deleteCount == 0 && diff.insert.empty()) return {};
    turn = std::make_unique<Turn>(key);
  }
  turn->wait();
  return postSigned(address, "POST", "/input",
                    {{"delete", diff.deleteCount}, {"insert", std::move(diff.insert)}});
}

Error postDelete(std::string_view address, std::int64_t count) {
  return sendDelete(address, count);
}

Error postDeleteSync(std::string_view address, std::int64_t count, std::string_view text) {
  auto turn = recordAndTakeTurn(address, text);
  turn->wait();
  return sendDelete(address, count);
}

Error postRealtimeDelete(std::string_view address) {
  auto turn = recordAndTakeTurn(address, "");
  turn->wait();
  return sendDelete(address, 1);
}

Error postClear(std::string_view address, std::string_view text) {
  auto turn = recordAndTakeTurn(address, text);
  turn->wait();
  if (auto err = sendDelete(address, 200)) return err;
  return sendDelete(address, 200);
}

}  // namespace tavelo
