// The soak's figures, per phase of the phone's state, and the goals they are held to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavelo::soak {

inline constexpr double kMaxRssGrowthBytes = 5e6;   // 5 MB over the whole run
inline constexpr double kMaxSecondsToCatchUp = 20;  // from the phone's return, with no typing

struct PhaseFigures {
  std::string name;    // the phone's state while the phase types
  double seconds = 0;  // of typing
  // The typing window: realtime changes posted, failures it reported, catch-ups it started.
  std::uint64_t realtimePosted = 0;
  std::uint64_t typingFailures = 0;
  std::uint64_t catchUpsStarted = 0;
  // The deferred window: inserts and deletes posted, refused by the queue, failures reported
  // (those for waiting too long among them), run by the worker, and of those how many the
  // phone accepted and how many went out in full without a reply (it may have them).
  std::uint64_t deferredPosted = 0;
  std::uint64_t refusedByQueue = 0;
  std::uint64_t deferredFailures = 0;
  std::uint64_t expired = 0;
  std::uint64_t deferredRun = 0;
  std::uint64_t deferredAccepted = 0;
  std::uint64_t deferredUnanswered = 0;
  // Delivered commands sent more than the queue's longest wait after they were posted.
  std::uint64_t late = 0;
  double longestDeliveredWait = 0;  // seconds from posting to sending
  std::size_t peakThreads = 0;
  double rssStart = 0, rssEnd = 0;  // bytes
  // After an outage: seconds from the phone's return to its text being the page's latest
  // text; empty when that did not happen within the soak's bound.
  bool returned = false;
  std::optional<double> secondsToCatchUp;
};

struct RunFigures {
  std::vector<PhaseFigures> phases;
  double rssStart = 0, rssEnd = 0;  // bytes
  std::size_t threadsAtStart = 0;
  std::size_t typingLogged = 0, deferredLogged = 0;  // requests the two phones answered
  std::size_t pageCodePoints = 0;
  bool finalTextEqual = false;
  double seconds = 0;
};

// Prints the table and the goals; returns whether every goal was met.
bool printFigures(const RunFigures& run);

}  // namespace tavelo::soak
