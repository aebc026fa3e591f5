// Random page edits against a phone that goes away in random ways. Whatever happened, the
// record must equal the phone's text after every step (each fault here is judged right by
// the HTTP layer), and once the faults stop, one more realtime change must bring the phone
// to the page's text. TAVELO_PROPERTY_SEED=N reruns one seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "commands/text_mirror.h"
#include "core/text/utf8.h"
#include "support/device_process.h"
#include "support/temp_profile.h"

namespace tavelo {
namespace {

using testing::DeviceProcess;
using testing::TempProfile;

// Pieces of typed text: ASCII, CJK, emoji outside the BMP, a combining sequence.
const std::vector<std::string> kPieces = {"a",  "b", " ",        "你",      "好",
                                          "字", "😀", "👍🏽", "e\u0301", "\n"};
// Never typed, so the final change always has something to send.
const std::string kFinalMark = "☃";

// Faults whose outcome the HTTP layer can know for sure. (Closing before reading is left out:
// a fully sent command that the phone drops unread looks the same as one it applied.)
const std::vector<std::string> kFaults = {"refuse", "status 503", "status 409",
                                          "close-after-apply"};

std::string dropLast(const std::string& text, std::size_t n) {
  auto cps = decodeCodePoints(text);
  cps.resize(cps.size() > n ? cps.size() - n : 0);
  return encodeUtf8(cps.data(), cps.data() + cps.size());
}

struct Run {
  std::mt19937 rng;
  int hangsLeft;

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  // The page's next text: typing or deleting at the end, or a paste somewhere inside.
  std::string edit(const std::string& page) {
    switch (below(4)) {
      case 0:
      case 1: {
        std::string out = page;
        for (int n = 1 + below(3); n > 0; --n) out += kPieces[below(kPieces.size())];
        return out;
      }
      case 2:
        return dropLast(page, 1 + below(3));
      default: {
        auto cps = decodeCodePoints(page);
        const std::size_t at = cps.empty() ? 0 : below(static_cast<int>(cps.size()) + 1);
        const auto added = decodeCodePoints(kPieces[below(kPieces.size())]);
        cps.insert(cps.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
        return encodeUtf8(cps.data(), cps.data() + cps.size());
      }
    }
  }

  std::string fault() {
    if (below(3) != 0) return "none";
    if (hangsLeft > 0 && below(40) == 0) {
      --hangsLeft;
      return "hang";  // costs the client's 5 s limit
    }
    return kFaults[below(kFaults.size())];
  }
};

void runSeed(std::uint32_t seed, int steps, int hangs) {
  SCOPED_TRACE("seed " + std::to_string(seed) +
               " (rerun with TAVELO_PROPERTY_SEED=" + std::to_string(seed) + ")");
  DeviceProcess device("", DeviceProcess::kWithControl);
  ASSERT_TRUE(device.started());
  const std::string ip = device.address();
  Run run{std::mt19937(seed), hangs};
  std::string page, mode = "none";
  for (int step = 0; step < steps; ++step) {
    const std::string next = run.fault();
    if (next != mode) {
      ASSERT_TRUE(device.setFault(next)) << "step " << step;
      mode = next;
    }
    std::string action;
    const int pick = run.below(10);
    if (pick < 7) {
      action = "realtime";
      page = run.edit(page);
      (void)postRealtime(ip, page);
    } else if (pick == 7 && !page.empty()) {
      action = "delete";
      page = dropLast(page, 1);
      (void)postDeleteSync(ip, 1, page);
    } else if (pick == 8) {
      action = "clear";
      page.clear();
      (void)postClear(ip, page);
    } else {
      action = "realtimeDelete";  // Backspace in an empty text box
      page.clear();
      (void)postRealtimeDelete(ip);
    }
    ASSERT_EQ(realtimeTextFor(ip), device.text())
        << "step " << step << ": " << action << " under " << mode;
  }
  ASSERT_TRUE(device.setFault("none"));
  page += kFinalMark;
  const Error err = postRealtime(ip, page).error;
  ASSERT_FALSE(err.failed()) << err.message();
  EXPECT_EQ(device.text(), page);
  EXPECT_EQ(realtimeTextFor(ip), page);
}

TEST(MirroringProperty, ThePhoneCatchesUpOnceFaultsStop) {
  TempProfile profile;
  profile.installNewKey();
  if (const char* fixed = std::getenv("TAVELO_PROPERTY_SEED")) {
    runSeed(static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10)), 300, 2);
    return;
  }
  // Two fixed seeds for a stable run, one new each time to keep exploring.
  runSeed(20261216, 150, 1);
  runSeed(7, 150, 0);
  runSeed(std::random_device{}(), 150, 1);
}

}  // namespace
}  // namespace tavelo
