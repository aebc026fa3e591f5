// The notice strip: a row of standard controls at the top of the main window's client area that
// shows a page command's failure (FailureNotice's content) while the web views below it keep
// the keyboard. Nothing in it takes the focus by itself: only F6 from a web view or the user's
// click brings the keyboard here, to the technical text (or the close button when there is
// none); Tab and Shift+Tab move between the two, and Esc, Enter on the close button or F6 give
// it back. Screen readers hear it as an alert when it opens.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "window/failure_notice.h"

namespace tavelo::shell {

// The window class of the strip's container, registered when the strip is made.
inline constexpr wchar_t kNoticeWindowClass[] = L"TaveloKeyboardNotice";

// The window's DPI, or the system's before Windows 10 1607.
UINT windowDpi(HWND window);

class NoticeStrip {
 public:
  struct Actions {
    // The user closed the notice (the close button, Enter or Esc).
    std::function<void()> close;
    // The user asked to go back to the page (F6).
    std::function<void()> leave;
  };

  NoticeStrip() = default;
  NoticeStrip(const NoticeStrip&) = delete;
  NoticeStrip& operator=(const NoticeStrip&) = delete;
  ~NoticeStrip();

  // Its container as a hidden child of `parent`, laid out for the parent's DPI.
  Error create(HWND parent, Actions actions);
  // Shows the content, or hides the strip for a closed notice.
  void show(const NoticeContent& content);
  // Lays the controls out for the parent's client width; the strip takes at most `height`.
  void fit(int width, int height);
  // The fonts for this DPI, then the layout again.
  void useDpi(UINT dpi);
  // What the strip takes from the top of the client area: 0 while hidden.
  int height() const { return shown_ ? height_ : 0; }
  bool shown() const { return shown_; }
  // Whether one of its controls has the keyboard.
  bool holdsFocus() const;
  // The keyboard to the technical text, or to the close button while there is none.
  void enter();

 private:
  static LRESULT CALLBACK containerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK controlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // (Re)makes the technical lines' edit control, with a vertical scroll bar or without.
  bool makeDetails(bool scrolls);
  void makeFonts();
  void freeFonts();
  void layout();
  // Tab or Shift+Tab in one of its controls: the keyboard to the other one that takes it.
  void tabFrom(HWND from);
  // Tells assistive technology that the notice has something new to read.
  void alert();

  Actions actions_;
  HWND container_ = nullptr;
  HWND firstLine_ = nullptr;    // STATIC: what the user reads first
  HWND details_ = nullptr;      // read-only EDIT: the technical lines, selectable for copying
  bool detailsScroll_ = false;  // whether details_ has its vertical scroll bar
  HWND more_ = nullptr;         // STATIC: "另有 N 个命令失败"
  HWND close_ = nullptr;        // BUTTON
  WNDPROC buttonProc_ = nullptr;
  WNDPROC editProc_ = nullptr;
  HFONT font_ = nullptr;
  HFONT smallFont_ = nullptr;
  UINT dpi_ = 96;
  int width_ = 0;
  int mostHeight_ = 0;
  int height_ = 0;
  bool shown_ = false;
  // What the controls show, kept to measure them and to leave an unchanged text (and the
  // user's selection in it) alone.
  std::wstring firstText_;
  std::wstring detailsText_;
  std::wstring moreText_;
};

}  // namespace tavelo::shell
