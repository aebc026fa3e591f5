// A whole signed command to the device simulator on loopback, each on a new connection:
// latency percentiles over 2,000 commands, with the key read afresh or kept. With
// TAVELO_BENCH_DEVICE=HOST:PORT the commands go to that running device, signed with the
// current profile's key, so that another client can be measured against the same device
// process (bench/go-compare.sh); otherwise the bench starts its own device with a key of its
// own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "devicelink/post_signed.h"
#include "devicelink/signing_key_cache.h"
#include "support/device_process.h"
#include "support/temp_profile.h"

namespace {

void postToDevice(benchmark::State& state) {
  const char* existing = std::getenv("TAVELO_BENCH_DEVICE");
  std::optional<tavelo::testing::TempProfile> profile;
  std::optional<tavelo::testing::DeviceProcess> device;
  std::string address;
  if (existing != nullptr && *existing != '\0') {
    address = existing;
  } else {
    profile.emplace();
    profile->installNewKey();
    device.emplace("");
    address = device->address();
  }
  const tavelo::Payload payload = {{"delete", std::int64_t{0}}, {"insert", std::string("a")}};
  std::vector<double> micros;
  for (auto _ : state) {
    micros.clear();
    for (int i = 0; i < 2000; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const auto err = tavelo::postSigned(address, "POST", "/input", payload);
      micros.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
      if (err.failed()) {
        state.SkipWithError(err.message().c_str());
        return;
      }
    }
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["max_us"] = micros.back();
}

// As a one-shot tool sends: the key is read and decoded for every command.
void BM_PostSignedToDevice(benchmark::State& state) {
  postToDevice(state);
}
BENCHMARK(BM_PostSignedToDevice)->Iterations(1)->Unit(benchmark::kMillisecond);

// As the windows and tavelo-send --stdin send: the key file is read, its decoded key kept.
// Keeping stays on for the rest of the process, so this one is registered last.
void BM_PostSignedToDeviceCachedKey(benchmark::State& state) {
  tavelo::keepSigningKeyBetweenCommands();
  postToDevice(state);
}
BENCHMARK(BM_PostSignedToDeviceCachedKey)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
