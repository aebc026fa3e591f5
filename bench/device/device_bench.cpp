// Two tavelo-device builds side by side, against hostile clients and for plain latency:
//
//   tavelo_device_bench [--latency] BEFORE AFTER   (paths of two tavelo-device binaries)
//
// For each build:
//   - header flood: three rounds of three connections that send header lines for 3 s each
//     (a connection the device closes is replaced at once); the device's RSS before and
//     after (/proc/PID/status VmRSS);
//   - trickling crowd: 1,000 connections that send a request head a byte at a time, then 20
//     signed commands one after another; how many were accepted;
//   - latency: postSigned (a new connection per command) on loopback, 5 rounds of 500
//     commands with the two builds taking turns; the median of the rounds' p50 and p99.
// --latency measures only the latency. The numbers go to standard output as a Markdown table.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/post_signed.h"
#include "support/device_process.h"
#include "support/hostile_clients.h"
#include "support/temp_profile.h"

namespace {

using tavelo::testing::DeviceProcess;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = std::chrono::seconds(60);
constexpr int kLatencyRounds = 5;
constexpr int kCommandsPerRound = 500;

int portOf(const DeviceProcess& device) {
  const std::string address = device.address();
  return std::stoi(address.substr(address.rfind(':') + 1));
}

bool insert(const DeviceProcess& device, const std::string& text) {
  return !tavelo::postSigned(device.address(), "POST", "/insert", {{"text", text}}).failed();
}

struct FloodFigures {
  long rssBeforeKiB = 0, rssAfterKiB = 0;
  double sentMiB = 0;
  bool servesAfter = false;
};

FloodFigures headerFlood(const std::string& program) {
  DeviceProcess device("", {}, program);
  FloodFigures f;
  if (!device.started() || !insert(device, "before;")) return f;
  f.rssBeforeKiB = tavelo::testing::residentKiB(device.pid());
  std::size_t sent = 0;
  for (int round = 0; round < 3; ++round) {
    const auto end = Clock::now() + std::chrono::seconds(3);
    std::vector<std::thread> connections;
    std::vector<std::size_t> bytes(3, 0);
    for (int c = 0; c < 3; ++c) {
      connections.emplace_back([&, c, port = portOf(device)] {
        while (Clock::now() < end) {
          bytes[c] += tavelo::testing::floodHeaders(port, std::size_t{1} << 32, end,
                                                    std::chrono::seconds(1))
                          .sent;
        }
      });
    }
    for (auto& t : connections) t.join();
    for (std::size_t b : bytes) sent += b;
  }
  f.rssAfterKiB = tavelo::testing::residentKiB(device.pid());
  f.sentMiB = static_cast<double>(sent) / (1 << 20);
  f.servesAfter = insert(device, "after;");
  return f;
}

int commandsThroughCrowd(const std::string& program) {
  DeviceProcess device("", {}, program);
  if (!device.started()) return -1;
  tavelo::testing::TricklingCrowd crowd(portOf(device), 1000, kBound);
  // As a real client meets it: all connected, and the device has dealt with a crowd's worth.
  if (!crowd.waitUntilAllOpen() || !crowd.waitUntilClosedByDevice(1000) ||
      !crowd.waitUntilAllOpen()) {
    std::fprintf(stderr, "the crowd did not form: %zu open\n", crowd.open());
  }
  int accepted = 0;
  for (int i = 0; i < 20; ++i) accepted += insert(device, std::to_string(i) + ";") ? 1 : 0;
  return accepted;
}

struct Percentiles {
  double p50 = 0, p99 = 0;
};

Percentiles latencyRound(const DeviceProcess& device) {
  std::vector<double> micros;
  for (int i = 0; i < kCommandsPerRound; ++i) {
    const auto start = Clock::now();
    const bool ok = insert(device, "a");
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!ok) return {};
  }
  std::sort(micros.begin(), micros.end());
  return {micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const bool latencyOnly = argc == 4 && std::string(argv[1]) == "--latency";
  if (argc != 3 && !latencyOnly) {
    std::fprintf(stderr, "usage: tavelo_device_bench [--latency] BEFORE_DEVICE AFTER_DEVICE\n");
    return 2;
  }
  const std::vector<std::string> programs = {argv[argc - 2], argv[argc - 1]};
  const char* names[] = {"before", "after"};
  tavelo::testing::TempProfile profile;
  profile.installNewKey();
  if (!tavelo::testing::raiseDescriptorLimit(2048)) {
    std::fprintf(stderr, "cannot open 2,048 files at once\n");
    return 1;
  }

  std::vector<FloodFigures> floods;
  std::vector<int> crowds;
  for (const auto& program : programs) {
    floods.push_back(latencyOnly ? FloodFigures{} : headerFlood(program));
    crowds.push_back(latencyOnly ? -1 : commandsThroughCrowd(program));
  }

  std::vector<std::vector<double>> p50(2), p99(2);
  {
    DeviceProcess before("", {}, programs[0]), after("", {}, programs[1]);
    const DeviceProcess* devices[] = {&before, &after};
    for (int round = 0; round < kLatencyRounds; ++round) {
      for (int d = 0; d < 2; ++d) {
        const Percentiles p = latencyRound(*devices[d]);
        p50[d].push_back(p.p50);
        p99[d].push_back(p.p99);
      }
    }
  }

  std::printf(
      "| build | header flood: sent, RSS before → after | commands accepted "
      "among 1,000 trickling connections | postSigned p50 / p99 |\n");
  std::printf("|---|---|---|---|\n");
  for (int d = 0; d < 2; ++d) {
    const FloodFigures& f = floods[d];
    std::printf("| %s | %.0f MiB, %.1f → %.1f MiB%s | %d of 20 | %.0f µs / %.0f µs |\n", names[d],
                f.sentMiB, f.rssBeforeKiB / 1024.0, f.rssAfterKiB / 1024.0,
                f.servesAfter ? "" : " (no answer after it)", crowds[d], median(p50[d]),
                median(p99[d]));
  }
  std::printf("\nrounds' p50 (µs), before / after:");
  for (int r = 0; r < kLatencyRounds; ++r) std::printf(" %.0f/%.0f", p50[0][r], p50[1][r]);
  std::printf("\nrounds' p99 (µs), before / after:");
  for (int r = 0; r < kLatencyRounds; ++r) std::printf(" %.0f/%.0f", p99[0][r], p99[1][r]);
  std::printf("\n");
  return 0;
}
