#include "terminal_size.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tavelo::keytool {
namespace {

// A positive whole number and nothing else; anything else is no size.
int sizeFromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return 0;
  const char* end = text + std::strlen(text);
  int value = 0;
  const auto [stop, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && stop == end && value > 0 ? value : 0;
}

// Columns and rows the terminal reports, zero for what it does not.
TerminalSize reportedSize() {
#ifdef _WIN32
  // Fails for a redirected handle, which is no console.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return {0, 0};
  return {info.srWindow.Right - info.srWindow.Left + 1,
          info.srWindow.Bottom - info.srWindow.Top + 1};
#else
  if (!isatty(STDOUT_FILENO)) return {0, 0};
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {0, 0};
  return {size.ws_col, size.ws_row};
#endif
}

}  // namespace

TerminalSize outputTerminalSize() {
  TerminalSize size = reportedSize();
  const TerminalSize fallback;
  if (size.columns <= 0) size.columns = sizeFromEnvironment("COLUMNS");
  if (size.columns <= 0) size.columns = fallback.columns;
  if (size.rows <= 0) size.rows = sizeFromEnvironment("LINES");
  if (size.rows <= 0) size.rows = fallback.rows;
  return size;
}

}  // namespace tavelo::keytool
