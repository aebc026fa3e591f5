// A whole signed command to the device simulator on loopback, each on a new connection:
// latency percentiles over 2,000 commands.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "devicelink/post_signed.h"
#include "support/device_process.h"
#include "support/temp_profile.h"

namespace {

void BM_PostSignedToDevice(benchmark::State& state) {
  tavelo::testing::TempProfile profile;
  profile.installNewKey();
  tavelo::testing::DeviceProcess device("");
  const tavelo::Payload payload = {{"delete", std::int64_t{0}}, {"insert", std::string("a")}};
  std::vector<double> micros;
  for (auto _ : state) {
    micros.clear();
    for (int i = 0; i < 2000; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const auto err = tavelo::postSigned(device.address(), "POST", "/input", payload);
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
BENCHMARK(BM_PostSignedToDevice)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
