// Keys typed into the main window before its input page can take them. The window shows its
// title as a status line while WebView2 starts, and it has the keyboard all that time, with no
// web view to hand a key to: the characters it receives (WM_CHAR, the input method's committed
// text included) are kept here in order, and once the input page has loaded they are typed into
// its focused field by one script, as the user typed them. Enter and Backspace are kept as keys
// (the page decides what they do), so is Alt pressed alone (the page's mode key); every other
// control character (Tab, Esc, Ctrl with a letter) means nothing to a field that does not exist
// yet and is dropped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavelo::shell {

class EarlyKeys {
 public:
  // At most this many UTF-16 units are kept; what comes beyond them is dropped (nobody types
  // that much into a window still starting, but a page that never loads must not make the
  // window hold keys without end).
  static constexpr std::size_t kMostUnits = 4096;

  // Whether keys are still being kept: from the start until they have been handed over or
  // given up.
  bool keeping() const { return keeping_; }
  bool empty() const { return steps_.empty(); }

  // A character the window received (WM_CHAR's UTF-16 unit); `shift` tells whether Shift was
  // down, which makes Enter a line break in the page. Returns whether it was taken (false once
  // keeping is over, for a dropped control character, or beyond kMostUnits).
  bool keepCharacter(wchar_t unit, bool shift);
  // Alt pressed and released alone.
  bool keepModeKey();

  // The script that types what was kept into the page, in order; what was kept is then gone,
  // and keeping goes on until stop().
  std::string takeScript();
  // Keeping ends; whatever is still kept is dropped.
  void stop();

 private:
  struct Step {
    enum class Kind { text, enter, shiftEnter, backspace, alt } kind;
    std::u16string text;  // for text
  };

  bool keepKey(Step::Kind kind);

  bool keeping_ = true;
  std::size_t units_ = 0;
  std::vector<Step> steps_;
};

// The script for these steps, given as a JSON array (texts as strings, keys as objects
// {"key":"Enter"|"Backspace"|"Alt","shift":bool}); it evaluates to the number of steps typed.
std::string typingScript(const std::string& stepsJson);

}  // namespace tavelo::shell
