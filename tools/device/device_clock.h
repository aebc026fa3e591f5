// The device's clock: whole seconds since 1970, read once per request so that the clock check
// and the nonce cache judge a command by the same moment.
//
// In builds with TAVELO_TEST_HOOKS only, TAVELO_TEST_DEVICE_NOW_FILE may name a file whose
// content is that moment in decimal seconds (a line end may follow). It is read anew for every
// request, so a test moves the device's time by replacing the file (write elsewhere, then
// rename, so a reader never sees half a number); while the file is missing or holds anything
// else the system clock counts. A shipped device has no way to be told another time.
#pragma once

#include <chrono>
#include <cstdint>

#ifdef TAVELO_TEST_HOOKS
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#endif

namespace tavelo::device {

#ifdef TAVELO_TEST_HOOKS
inline std::optional<std::int64_t> testClockSeconds() {
  const char* path = std::getenv("TAVELO_TEST_DEVICE_NOW_FILE");
  if (path == nullptr || *path == '\0') return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (text.ends_with('\n')) text.pop_back();
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}
#endif

inline std::int64_t deviceNowSeconds() {
#ifdef TAVELO_TEST_HOOKS
  if (const auto now = testClockSeconds()) return *now;
#endif
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

}  // namespace tavelo::device
