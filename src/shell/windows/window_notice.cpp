// The failure notice in the main window: the strip shows it, the panes make room for it, and
// the keyboard moves between the strip and the web view the user sees only when the user asks.
#include "shell/windows/shell_services.h"

namespace tavelo::shell {

Error WindowsWebViewApp::createStrip() {
  if (Error err = strip.create(
          hwnd, {.close = [this] { closeNotice(); }, .leave = [this] { leaveStrip(); }})) {
    return err;
  }
  resize();
  return {};
}

void WindowsWebViewApp::showNotice() {
  const NoticeContent content = notice.content();
  // A notice that closes with the keyboard in it hands the keyboard back before it goes.
  if (!content.open && strip.holdsFocus()) focusShownPane();
  const int before = strip.height();
  strip.show(content);
  if (strip.height() != before) resize();
}

void WindowsWebViewApp::closeNotice() {
  notice.close();  // the strip goes with the wmNoticeChanged that follows
  if (strip.holdsFocus()) focusShownPane();
}

void WindowsWebViewApp::leaveStrip() {
  focusShownPane();
}

void WindowsWebViewApp::enterStrip() {
  strip.enter();
}

}  // namespace tavelo::shell
