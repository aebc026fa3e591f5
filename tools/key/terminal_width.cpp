/*
 * Asks the console or tty behind standard output for its current width, and gives nullopt unless a
 * positive number comes back.
 */
#include "terminal_width.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tavelo::keytool {

std::optional<int> outputTerminalColumns() {
#ifdef _WIN32
  // Fails for a redirected handle, which is no console.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
  // Both edges are inclusive: a window from column 0 to 79 is 80 wide.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
#else
  if (!isatty(STDOUT_FILENO)) return std::nullopt;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return std::nullopt;
  const int columns = size.ws_col;
#endif
  if (columns <= 0) return std::nullopt;
  return columns;
}

}  // namespace tavelo::keytool
