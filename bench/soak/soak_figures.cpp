/*
 * Turns the recorded figures of a soak run into a table and a pass or fail result. printFigures
 * walks the phases once, printing a row for each through printRow while folding it into one
 * overall PhaseFigures, which becomes the last row. The goals are judged afterwards from those
 * totals and from the run-wide fields, so the loop has to finish first.
 */
#include "soak_figures.h"

#include <algorithm>
#include <cstdio>

namespace tavelo::soak {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

const char* verdict(bool met) {
  return met ? "met" : "MISSED";
}

// uint64_t is unsigned long on some platforms, while %llu needs unsigned long long; a mismatched
// printf argument is undefined behaviour.
unsigned long long n(std::uint64_t v) {
  return static_cast<unsigned long long>(v);
}

void printHeader() {
  std::printf(
      "\n%-10s %4s | %-20s | %-46s | %7s | %-22s | %s\n"
      "%-10s %4s | %6s %6s %6s | %6s %4s %6s %7s %5s %5s %4s %5s | %7s | %-22s | %s\n",
      "", "", "typing window", "deferred window", "", "", "phone back:", "phase", "s", "posted",
      "failed", "catch", "posted", "full", "failed", "expired", "sent", "had", "late", "wait",
      "threads", "RSS MiB start -> end", "page text after");
}

void printRow(const PhaseFigures& p, double rssStart, double rssEnd) {
  char back[24] = "";
  // Blank means there was no return to measure in this phase; "never" means the phone returned but
  // no catch-up time was recorded.
  if (p.returned) {
    if (p.secondsToCatchUp) {
      std::snprintf(back, sizeof back, "%.1f s", *p.secondsToCatchUp);
    } else {
      std::snprintf(back, sizeof back, "never");
    }
  }
  std::printf(
      "%-10s %4.0f | %6llu %6llu %6llu | %6llu %4llu %6llu %7llu %5llu %5llu %5llu %4llu %5.2f | "
      "%7zu | "
      "%6.2f -> %6.2f %+6.2f | %s\n",
      p.name.c_str(), p.seconds, n(p.realtimePosted), n(p.typingFailures), n(p.catchUpsStarted),
      n(p.deferredPosted), n(p.refusedByQueue), n(p.deferredFailures), n(p.expired),
      n(p.deferredRun), n(p.deferredAccepted), n(p.deferredUnanswered), n(p.late),
      p.longestDeliveredWait, p.peakThreads, rssStart / kMiB, rssEnd / kMiB,
      (rssEnd - rssStart) / kMiB, back);
}

}  // namespace

bool printFigures(const RunFigures& run) {
  printHeader();
  PhaseFigures all;
  all.name = "overall";
  bool caughtUp = true;
  for (const PhaseFigures& p : run.phases) {
    printRow(p, p.rssStart, p.rssEnd);
    // A return without a recorded time fails the goal, as does one slow return among several. The
    // unrounded value is compared: 20.04 s prints as 20.0 s yet misses the 20 s limit. If no phase
    // has a return, the goal counts as met.
    if (p.returned) {
      caughtUp = caughtUp && p.secondsToCatchUp && *p.secondsToCatchUp <= kMaxSecondsToCatchUp;
    }
    all.seconds += p.seconds;
    all.realtimePosted += p.realtimePosted;
    all.typingFailures += p.typingFailures;
    all.catchUpsStarted += p.catchUpsStarted;
    all.deferredPosted += p.deferredPosted;
    all.refusedByQueue += p.refusedByQueue;
    all.deferredFailures += p.deferredFailures;
    all.expired += p.expired;
    all.deferredRun += p.deferredRun;
    all.deferredAccepted += p.deferredAccepted;
    all.deferredUnanswered += p.deferredUnanswered;
    all.late += p.late;
    // Waits and thread peaks are maxima, not sums: phases peaking at 9 and 12 threads give 12.
    all.longestDeliveredWait = std::max(all.longestDeliveredWait, p.longestDeliveredWait);
    all.peakThreads = std::max(all.peakThreads, p.peakThreads);
  }
  // Memory comes from the run's own start and end, which also cover growth outside the phases.
  // all.returned is still false, so the last column stays blank.
  printRow(all, run.rssStart, run.rssEnd);
  std::printf(
      "(failed/expired: reported in the phase, whenever posted; catch: catch-ups started; "
      "full: refused by the queue;\n sent: run by the worker; had: accepted by the phone; maybe: "
      "sent in full, no reply; wait: longest from posting to sending of those)\n");

  std::printf(
      "\nrun: %.0f s; threads at start %zu, peak %zu; requests the phones answered: "
      "typing %zu, deferred %zu\n",
      run.seconds, run.threadsAtStart, all.peakThreads, run.typingLogged, run.deferredLogged);
  // The limit is in decimal megabytes, the table in binary ones: growth of 4.2e6 bytes prints as
  // 4.20 MB here and +4.01 MiB there. Shrinking memory gives a negative growth, which meets the
  // goal.
  const double growth = run.rssEnd - run.rssStart;
  const bool rssMet = growth <= kMaxRssGrowthBytes;
  const bool lateMet = all.late == 0;
  // The lateness count covers every delivery only if what the phone logged lies between what
  // it accepted and that plus what went out unanswered (which may or may not have arrived).
  const bool countsAgree = run.deferredLogged >= all.deferredAccepted &&
                           run.deferredLogged <= all.deferredAccepted + all.deferredUnanswered;
  std::printf("goal RSS growth <= 5 MB: %.2f MB, %s\n", growth / 1e6, verdict(rssMet));
  std::printf("goal no deferred command sent more than 10 s after posting: %llu late, %s\n",
              n(all.late), verdict(lateMet));
  // With 40 accepted and 2 unanswered, 40 to 42 logged requests agree; 39 or 43 do not.
  std::printf(
      "check the deferred phone logged what the window judged delivered: %zu, between %llu and "
      "%llu, %s\n",
      run.deferredLogged, n(all.deferredAccepted), n(all.deferredAccepted + all.deferredUnanswered),
      verdict(countsAgree));
  std::printf("goal the phone has the page's text <= %.0f s after its return: %s\n",
              kMaxSecondsToCatchUp, verdict(caughtUp));
  std::printf("goal the final phone text equals the page's (%zu code points): %s\n",
              run.pageCodePoints, verdict(run.finalTextEqual));
  return rssMet && lateMet && countsAgree && caughtUp && run.finalTextEqual;
}

}  // namespace tavelo::soak
