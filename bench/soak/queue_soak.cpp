// Soak of the windows' page-message path while the phone comes and goes. Two windows, each with
// a PageMessageQueue as the program makes it (real limits) running the real runUiAction, post
// as the input page does: the typing window 20 realtime changes a second (saveIP + realtime) to
// one tavelo-device, the deferred window an Enter (saveIP + insert) every second and a delete
// button press (saveIP + delete) every other second to a second one. Both phones go through
// the same states, switched on their control ports: reachable, refusing, reachable, hanging,
// reachable, unanswered, reachable. After each outage the typing stops; once the window has
// tried the page's latest text the phones come back, and the soak times how long the typing
// phone then takes to show that text: after refusing or going unanswered only the window's
// own catch-up brings it, at its slowest pace.
//
//   build/bin/tavelo_queue_soak [--phase SECONDS] [--rate CHANGES_PER_SECOND] [--short]
//
// --phase is each state's typing time (20 s: about three minutes in all); --short is
// --phase 5. Each deferred command's text carries a tag ("#17@12.3s ") by which the soak knows
// when it was posted, and the window's runner notes when it was sent; the phones' logs confirm
// what arrived. Prints per phase and overall: peak threads, RSS, failures, commands that
// waited too long, late deliveries and the catch-up time; exits with 2 when a goal is missed.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/page_message_queue.h"
#include "core/json/ui_action_writer.h"
#include "core/text/utf8.h"
#include "devicelink/failure_text.h"
#include "log_tail.h"
#include "process_stats.h"
#include "soak_figures.h"
#include "support/device_process.h"
#include "support/temp_profile.h"

namespace {

using Clock = std::chrono::steady_clock;
using tavelo::soak::PhaseFigures;

// A bound for waits that should end well within the goals; past it the soak reports a miss.
constexpr auto kWaitBound = std::chrono::seconds(90);
constexpr auto kPollEvery = std::chrono::milliseconds(20);

struct Phase {
  const char* name;
  const char* fault;  // the device's fault mode while the phase types
};
constexpr Phase kPhases[] = {
    {"reachable", "none"}, {"refusing", "refuse"},       {"reachable", "none"}, {"hanging", "hang"},
    {"reachable", "none"}, {"unanswered", "unanswered"}, {"reachable", "none"},
};

double secondsSince(Clock::time_point from, Clock::time_point to = Clock::now()) {
  return std::chrono::duration<double>(to - from).count();
}

std::string message(std::string_view action, std::string_view ip, std::string_view text) {
  return tavelo::encodeUiAction(action, ip, text);
}

// One pause of typing: a few code points added, now and then some taken away.
void edit(std::u32string& text, std::mt19937& random) {
  static const std::u32string pieces[] = {U"a", U"b", U" ", U"你", U"好", U"世界", U"😀", U"é"};
  if (!text.empty() && random() % 5 == 0) {
    text.resize(text.size() - std::min<std::size_t>(text.size(), 1 + random() % 3));
  } else {
    for (unsigned n = 1 + random() % 3; n > 0; --n) text += pieces[random() % 8];
  }
}

std::string utf8Of(const std::u32string& text) {
  return tavelo::encodeUtf8(text.data(), text.data() + text.size());
}

// The tag number at the start of a deferred command's text ("#17@12.3s ..."), if any.
std::optional<std::size_t> tagOf(std::string_view text) {
  if (!text.starts_with('#')) return std::nullopt;
  std::size_t n = 0, i = 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) n = n * 10 + (text[i] - '0');
  if (i == 1) return std::nullopt;
  return n;
}

// What the two windows' workers report, shared with them: it lives as long as a worker might.
struct Tally {
  std::mutex mu;
  std::condition_variable idle;
  std::vector<PhaseFigures> phases;
  std::size_t current = 0;
  std::vector<Clock::time_point> deferredPostedAt;  // by tag
  int running = 0;                                  // runner calls under way
  std::string lastRealtimeRun;  // the text of the typing window's last realtime run
  std::chrono::milliseconds longestWait{};

  PhaseFigures& now() { return phases[current]; }  // under mu

  void notePeakThreads() {
    const std::size_t n = tavelo::soak::threadCount();
    std::lock_guard lock(mu);
    now().peakThreads = std::max(now().peakThreads, n);
  }
  void begin() {
    notePeakThreads();
    std::lock_guard lock(mu);
    ++running;
  }
  void end() {
    std::lock_guard lock(mu);
    --running;
    idle.notify_all();
  }
};

}  // namespace

int main(int argc, char** argv) {
  double phaseSeconds = 20, rate = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--short") {
      phaseSeconds = 5;
    } else if ((name == "--phase" || name == "--rate") && i + 1 < argc) {
      (name == "--phase" ? phaseSeconds : rate) = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--phase SECONDS] [--rate N] [--short]\n", argv[0]);
      return 1;
    }
  }
  if (phaseSeconds <= 0 || rate < 1) {
    std::fprintf(stderr, "--phase must be positive and --rate at least 1\n");
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const auto runStart = Clock::now();

  tavelo::testing::TempProfile profile;
  const std::string keyFile = profile.writePublicKeyFile(profile.installNewKey());
  // Each phone logs where the soak can follow it as it grows.
  auto phone = [&](const std::string& log) {
    std::vector<std::string> args = tavelo::testing::DeviceProcess::kWithControl;
    args.insert(args.end(), {"--log", profile.root() + "/" + log});
    return std::make_unique<tavelo::testing::DeviceProcess>(keyFile, args);
  };
  const auto typingPhone = phone("typing.jsonl");
  const auto deferredPhone = phone("deferred.jsonl");
  if (!typingPhone->started() || !deferredPhone->started()) return 1;
  tavelo::soak::LogTail typingLog(profile.root() + "/typing.jsonl");
  tavelo::soak::LogTail deferredLog(profile.root() + "/deferred.jsonl");
  const std::string typingAddress = typingPhone->address();
  const std::string deferredAddress = deferredPhone->address();
  auto setFault = [&](const char* mode) {
    return typingPhone->setFault(mode) && deferredPhone->setFault(mode);
  };

  const auto tally = std::make_shared<Tally>();
  for (const Phase& p : kPhases) {
    tally->phases.emplace_back();
    tally->phases.back().name = p.name;
  }
  const tavelo::QueueLimits limits{};  // the windows' own
  tally->longestWait = limits.longestWait;

  tavelo::PageMessageQueue typingWindow(
      [tally](const tavelo::UiAction& a) {
        tally->begin();
        tavelo::DeliveryResult result = tavelo::runUiAction(a);
        if (a.action == "realtime") {
          std::lock_guard lock(tally->mu);
          tally->lastRealtimeRun = a.text;
        }
        tally->end();
        return result;
      },
      [tally](const tavelo::Error&) {
        std::lock_guard lock(tally->mu);
        ++tally->now().typingFailures;
      },
      [tally](bool retrying) {
        std::lock_guard lock(tally->mu);
        if (retrying) ++tally->now().catchUpsStarted;
      },
      limits);
  tavelo::PageMessageQueue deferredWindow(
      [tally](const tavelo::UiAction& a) {
        tally->begin();
        const auto sent = Clock::now();
        tavelo::DeliveryResult result = tavelo::runUiAction(a);
        const auto tag = tagOf(a.text);
        {
          std::lock_guard lock(tally->mu);
          PhaseFigures& f = tally->now();
          if (tag && *tag < tally->deferredPostedAt.size()) {
            ++f.deferredRun;
            if (result.mayHaveArrived()) {
              const auto waited = sent - tally->deferredPostedAt[*tag];
              ++(result.failed() ? f.deferredUnanswered : f.deferredAccepted);
              f.longestDeliveredWait =
                  std::max(f.longestDeliveredWait, std::chrono::duration<double>(waited).count());
              if (waited > tally->longestWait) ++f.late;
            }
          }
        }
        tally->end();
        return result;
      },
      [tally](const tavelo::Error& e) {
        std::lock_guard lock(tally->mu);
        ++tally->now().deferredFailures;
        if (e.message().starts_with(tavelo::waitedTooLongLine())) ++tally->now().expired;
      },
      {}, limits);

  // The typing phone's text, as its log last showed it: only lines of commands that changed
  // it carry it.
  std::string phoneText;
  auto followPhones = [&] {
    typingLog.poll([&](std::string_view line) {
      const auto entry = nlohmann::json::parse(line, nullptr, false);
      if (!entry.is_discarded() && entry.contains("text")) phoneText = entry.value("text", "");
    });
    deferredLog.poll([](std::string_view) {});
  };
  // Seconds until the typing phone shows `pageText`, with nothing more typed; empty when it
  // does not within the bound.
  auto waitForPhone = [&](const std::string& pageText,
                          Clock::time_point from) -> std::optional<double> {
    for (;;) {
      followPhones();
      if (phoneText == pageText) return secondsSince(from);
      if (Clock::now() - from > kWaitBound) return std::nullopt;
      tally->notePeakThreads();
      std::this_thread::sleep_for(kPollEvery);
    }
  };

  std::printf(
      "soak: %zu phases of %.0f s, %.0f realtime changes/s; an insert every second and a delete "
      "every other second in a second window\n",
      std::size(kPhases), phaseSeconds, rate);
  std::fflush(stdout);

  tavelo::soak::RunFigures run;
  run.threadsAtStart = tavelo::soak::threadCount();
  run.rssStart = tavelo::soak::residentBytes();
  std::mt19937 random(20261216);
  std::u32string text;
  std::size_t deferredCount = 0;
  const auto perSecond = static_cast<std::uint64_t>(rate);
  const auto step = std::chrono::duration<double>(1.0 / rate);

  for (std::size_t phase = 0; phase < std::size(kPhases); ++phase) {
    {
      std::lock_guard lock(tally->mu);
      tally->current = phase;
      tally->now().rssStart = tavelo::soak::residentBytes();
    }
    if (!setFault(kPhases[phase].fault)) return 1;
    std::printf("%6.1f s: phones %s\n", secondsSince(runStart), kPhases[phase].name);
    std::fflush(stdout);
    std::uint64_t realtimePosted = 0, deferredPosted = 0, refused = 0;
    const auto start = Clock::now();
    for (std::uint64_t i = 0;; ++i) {
      const auto due = start + std::chrono::duration_cast<Clock::duration>(step * i);
      if (secondsSince(start, due) >= phaseSeconds) break;
      std::this_thread::sleep_until(due);
      edit(text, random);
      (void)typingWindow.post(message("saveIP", typingAddress, ""));
      (void)typingWindow.post(message("realtime", typingAddress, utf8Of(text)));
      ++realtimePosted;
      if (i % perSecond == 0) {
        // Enter in the deferred window, and every other time the delete button after it.
        std::u32string word;
        edit(word, random);
        char tag[48];
        std::snprintf(tag, sizeof tag, "#%zu@%.1fs ", deferredCount, secondsSince(runStart));
        const std::string box = tag + utf8Of(word);
        {
          std::lock_guard lock(tally->mu);
          tally->deferredPostedAt.push_back(Clock::now());
        }
        (void)deferredWindow.post(message("saveIP", deferredAddress, ""));
        refused += deferredWindow.post(message("insert", deferredAddress, box)).failed();
        ++deferredPosted;
        if (deferredCount % 2 == 1) {
          const std::string afterDelete = tag + utf8Of(word.substr(0, word.size() - 1));
          (void)deferredWindow.post(message("saveIP", deferredAddress, ""));
          refused += deferredWindow.post(message("delete", deferredAddress, afterDelete)).failed();
          ++deferredPosted;
        }
        ++deferredCount;
      }
      tally->notePeakThreads();
      followPhones();
    }
    const double typed = secondsSince(start);
    std::optional<double> caughtUp;
    const bool outage = std::string_view(kPhases[phase].fault) != "none";
    if (outage) {
      // Typing stops, and the phones come back once the window has tried the page's latest
      // text: from then on only the window's own catch-up can bring it, at its slowest pace.
      const auto stopped = Clock::now();
      const std::string pageText = utf8Of(text);
      {
        std::unique_lock lock(tally->mu);
        if (!tally->idle.wait_for(lock, kWaitBound, [&] {
              return tally->running == 0 && tally->lastRealtimeRun == pageText;
            })) {
          std::printf("the typing window did not try the page's latest text within %lld s\n",
                      static_cast<long long>(kWaitBound.count()));
        }
      }
      std::printf("%6.1f s: typing stopped; the window tried the page's latest text %.1f s later\n",
                  secondsSince(runStart), secondsSince(stopped));
      const auto back = Clock::now();
      if (!setFault("none")) return 1;
      std::printf("%6.1f s: phones back\n", secondsSince(runStart));
      std::fflush(stdout);
      caughtUp = waitForPhone(pageText, back);
      if (caughtUp) {
        std::printf("%6.1f s: the typing phone has the page's text, %.1f s after its return\n",
                    secondsSince(runStart), *caughtUp);
      } else {
        std::printf("%6.1f s: the typing phone still lacks the page's text\n",
                    secondsSince(runStart));
      }
      std::fflush(stdout);
    }
    std::lock_guard lock(tally->mu);
    PhaseFigures& f = tally->now();
    f.seconds = typed;
    f.realtimePosted = realtimePosted;
    f.deferredPosted = deferredPosted;
    f.refusedByQueue = refused;
    f.returned = outage;
    f.secondsToCatchUp = caughtUp;
    f.rssEnd = tavelo::soak::residentBytes();
  }

  // The last phase ends with the phone reachable: the page's text must be there.
  const std::string pageText = utf8Of(text);
  run.finalTextEqual = waitForPhone(pageText, Clock::now()).has_value();
  typingWindow.close();
  deferredWindow.close();
  {
    // A command under way runs to its end; the worker touches nothing of the soak's after that.
    std::unique_lock lock(tally->mu);
    tally->idle.wait_for(lock, kWaitBound, [&] { return tally->running == 0; });
  }
  // Every command the deferred phone accepted should be in its log by now.
  std::uint64_t delivered = 0;
  {
    std::lock_guard lock(tally->mu);
    for (const PhaseFigures& f : tally->phases) delivered += f.deferredAccepted;
  }
  for (const auto from = Clock::now();
       deferredLog.lines() < delivered && Clock::now() - from < std::chrono::seconds(10);) {
    followPhones();
    std::this_thread::sleep_for(kPollEvery);
  }
  followPhones();
  run.rssEnd = tavelo::soak::residentBytes();
  run.seconds = secondsSince(runStart);
  run.typingLogged = typingLog.lines();
  run.deferredLogged = deferredLog.lines();
  run.pageCodePoints = text.size();
  {
    std::lock_guard lock(tally->mu);
    run.phases = tally->phases;
  }
  if (!run.finalTextEqual) {
    std::printf("page:  %s\nphone: %s\n", pageText.c_str(), phoneText.c_str());
  }
  return tavelo::soak::printFigures(run) ? 0 : 2;
}
