// How big the terminal on standard output is, so a QR code that would wrap or scroll out of
// sight (and no longer scan) is refused instead of drawn.
#pragma once

namespace tavelo::keytool {

struct TerminalSize {
  int columns = 80;
  int rows = 24;
};

// The terminal's own report; where there is none (a pipe, a file, a terminal that reports
// zero), COLUMNS and LINES from the environment, as a shell exports them; else 80x24.
TerminalSize outputTerminalSize();

}  // namespace tavelo::keytool
