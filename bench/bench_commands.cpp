// Per-command costs: key load + signing (the key read afresh, or kept as the long-lived
// programs keep it), diffText on large texts, and the realtime path of handleUIAction (decode
// + trim + diff) with its peak allocation.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "commands/dispatcher.h"
#include "commands/text_diff.h"
#include "commands/text_mirror.h"
#include "core/json/json_writer.h"
#include "core/json/ui_action_writer.h"
#include "devicelink/signing.h"
#include "devicelink/signing_key.h"
#include "devicelink/signing_key_cache.h"
#include "support/temp_profile.h"

// Counts live heap bytes so a benchmark can report its peak.
namespace {
std::atomic<std::size_t> liveBytes{0}, peakBytes{0};
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  const std::size_t now = liveBytes.fetch_add(n) + n;
  std::size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(p) + 16;
}
// GCC cannot see that the pointer came from our own operator new above.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  liveBytes.fetch_sub(*reinterpret_cast<std::size_t*>(base));
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace {

void BM_KeyLoadAndSignedBody(benchmark::State& state) {
  tavelo::testing::TempProfile profile;
  profile.installNewKey();
  const tavelo::Payload payload = {{"delete", std::int64_t{1}}, {"insert", std::string("你好")}};
  for (auto _ : state) {
    auto key = tavelo::desktopPrivateKey();
    if (!key.ok()) {
      state.SkipWithError(key.error().message().c_str());
      break;
    }
    auto body = tavelo::signedBody(*key, "POST", "/input", payload);
    benchmark::DoNotOptimize(tavelo::writeJsonObject(*body));
  }
}
BENCHMARK(BM_KeyLoadAndSignedBody)->Unit(benchmark::kMicrosecond);

// The same in the long-lived programs: the key file is read and checked, its decoded key kept.
void BM_CachedKeyLoadAndSignedBody(benchmark::State& state) {
  tavelo::testing::TempProfile profile;
  profile.installNewKey();
  tavelo::KeptSigningKey kept;
  const tavelo::Payload payload = {{"delete", std::int64_t{1}}, {"insert", std::string("你好")}};
  for (auto _ : state) {
    auto key = kept.current();
    if (!key.ok()) {
      state.SkipWithError(key.error().message().c_str());
      break;
    }
    auto body = tavelo::signedBody(**key, "POST", "/input", payload);
    benchmark::DoNotOptimize(tavelo::writeJsonObject(*body));
  }
}
BENCHMARK(BM_CachedKeyLoadAndSignedBody)->Unit(benchmark::kMicrosecond);

// Two texts of 1,000,000 code points (CJK and ASCII) that differ in the middle.
std::pair<std::string, std::string> largePair() {
  std::string a;
  for (int i = 0; i < 500000; ++i) a += i % 2 ? "字" : "a";
  std::string b = a;
  b.insert(b.size() / 2 + 1, "新");
  return {a, b};
}

void BM_DiffTextMillionCodePoints(benchmark::State& state) {
  const auto [a, b] = largePair();
  for (auto _ : state) benchmark::DoNotOptimize(tavelo::diffText(a, b));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (a.size() + b.size())));
}
BENCHMARK(BM_DiffTextMillionCodePoints)->Unit(benchmark::kMillisecond);

// The realtime path without the network: the recorded text is already the page's text, so
// handleUIAction decodes, trims and diffs 1 MiB and sends nothing.
void BM_HandleRealtimeMessage1MiB(benchmark::State& state) {
  std::string text;
  while (text.size() < (std::size_t{1} << 20) - 64) text += "键盘输入 typing 测试 mixed 中文 ";
  const std::string message = tavelo::encodeUiAction("realtime", "bench", text);
  tavelo::setRealtimeText("bench", text);
  const std::size_t before = liveBytes.load();
  peakBytes = before;
  for (auto _ : state) {
    auto err = tavelo::handleUIAction(message);
    if (err.failed()) state.SkipWithError(err.message().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
  state.counters["peak_alloc_x"] =
      static_cast<double>(peakBytes.load() - before) / static_cast<double>(message.size());
}
BENCHMARK(BM_HandleRealtimeMessage1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
