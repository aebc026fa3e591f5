#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "core/json/ui_action_reader.h"

namespace {

// A 1 MiB "realtime" message whose text mixes CJK and ASCII; lineBreak is put into the text
// after every sentence (as an escape when it is "\\n").
std::string realtimeMessage(std::string_view lineBreak) {
  constexpr std::size_t kSize = std::size_t{1} << 20;
  const std::string head = R"({"action":"realtime","ip":"192.168.1.5","text":")";
  const std::string tail = "\"}";
  const std::string sentence =
      std::string(
          "键盘输入测试，你好世界！Typing on the PC, text on the phone. 中文与English混排 123") +
      std::string(lineBreak);
  std::string message = head;
  while (message.size() + sentence.size() + tail.size() <= kSize) message += sentence;
  message.append(kSize - message.size() - tail.size(), 'x');
  return message + tail;
}

void run(benchmark::State& state, const std::string& message) {
  for (auto _ : state) {
    auto result = tavelo::decodeUiAction(message);
    if (!result.ok()) {
      state.SkipWithError(result.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(message.size()));
}

void BM_DecodeUiActionRealtime(benchmark::State& state) {
  run(state, realtimeMessage(" "));
}
BENCHMARK(BM_DecodeUiActionRealtime);

// Line breaks travel as escapes, which takes the decoding path instead of a plain copy.
void BM_DecodeUiActionRealtimeEscaped(benchmark::State& state) {
  run(state, realtimeMessage("\\n"));
}
BENCHMARK(BM_DecodeUiActionRealtimeEscaped);

}  // namespace
