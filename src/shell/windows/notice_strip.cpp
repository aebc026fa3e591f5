#include "shell/windows/notice_strip.h"

#include <algorithm>
#include <cwchar>
#include <utility>

#include "platform/windows/win_text.h"
#include "shell/windows/platform_functions.h"
#include "shell/windows/shell_services.h"

namespace tavelo::shell {
namespace {

constexpr int kCloseId = 1;
// The technical lines take at most this many lines of the strip; the rest scrolls in place,
// so that no failure, however long its reply, makes the strip take the page's room.
constexpr int kMostDetailLines = 3;
// The technical lines: read-only and selectable, broken at the box's width.
constexpr DWORD kDetailsStyle = WS_CHILD | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;

int systemDpi() {
  HDC screen = api::GetDC(nullptr);
  const int dpi = screen ? api::GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) api::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The system's message font for this DPI.
LOGFONTW messageFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (api::SystemParametersInfoForDpi.available() &&
      api::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    return metrics.lfMessageFont;
  }
  // Older systems give it for the system DPI only.
  if (api::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    LOGFONTW font = metrics.lfMessageFont;
    font.lfHeight = static_cast<LONG>(font.lfHeight * static_cast<LONG>(dpi) / systemDpi());
    return font;
  }
  LOGFONTW font{};
  font.lfHeight = -static_cast<LONG>(12 * dpi / USER_DEFAULT_SCREEN_DPI);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  std::wcscpy(font.lfFaceName, L"Segoe UI");
  return font;
}

// The technical lines as one text for a multi-line edit control, which breaks lines at CRLF
// only.
std::wstring detailsOf(const std::vector<std::string>& parts) {
  std::wstring out;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (i > 1) out += L"\r\n";
    for (wchar_t c : utf16Ptr(parts[i])) {
      if (c == L'\n' && (out.empty() || out.back() != L'\r')) out += L'\r';
      out += c;
    }
  }
  return out;
}

// Whether the text changed.
bool setText(HWND control, std::wstring& shown, std::wstring text) {
  if (text == shown) return false;
  shown = std::move(text);
  api::SetWindowTextW(control, shown.c_str());
  return true;
}

void place(HWND control, int x, int y, int width, int height, bool visible) {
  api::SetWindowPos(control, nullptr, x, y, width, height,
                    SWP_NOZORDER | SWP_NOACTIVATE | (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

}  // namespace

UINT windowDpi(HWND window) {
  if (api::GetDpiForWindow.available()) {
    if (const UINT dpi = api::GetDpiForWindow(window)) return dpi;
  }
  return static_cast<UINT>(systemDpi());
}

NoticeStrip::~NoticeStrip() {
  freeFonts();
}

Error NoticeStrip::create(HWND parent, Actions actions) {
  actions_ = std::move(actions);
  const HINSTANCE instance = api::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  // Painted whole at every size: its bottom line moves when it grows or shrinks.
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = containerProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = api::LoadCursorW(nullptr, MAKEINTRESOURCEW(0x7F00));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_INFOBK + 1));
  windowClass.lpszClassName = kNoticeWindowClass;
  api::RegisterClassExW(&windowClass);  // a failure surfaces as the creation error below

  container_ =
      api::CreateWindowExW(0, kNoticeWindowClass, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                           0, 0, 0, 0, parent, nullptr, instance, nullptr);
  if (!container_) {
    return fail("创建提示栏失败: " + platform::win::systemMessage(GetLastError()));
  }
  api::SetWindowLongPtrW(container_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  const auto child = [&](const wchar_t* windowClassName, DWORD style, int id) {
    return api::CreateWindowExW(0, windowClassName, L"", WS_CHILD | style, 0, 0, 0, 0, container_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                                nullptr);
  };
  firstLine_ = child(L"STATIC", SS_LEFT | SS_NOPREFIX | WS_VISIBLE, 0);
  more_ = child(L"STATIC", SS_LEFT | SS_NOPREFIX, 0);
  close_ = child(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, kCloseId);
  if (!firstLine_ || !more_ || !close_ || !makeDetails(false)) {
    return fail("创建提示栏失败: " + platform::win::systemMessage(GetLastError()));
  }
  const std::wstring closeText = utf16Ptr(kNoticeCloseText);
  api::SetWindowTextW(close_, closeText.c_str());
  // Esc, Enter, Tab and F6 mean the same in the strip's two controls that can take the keyboard.
  buttonProc_ = reinterpret_cast<WNDPROC>(
      api::SetWindowLongPtrW(close_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&controlProc)));
  useDpi(windowDpi(parent));
  return {};
}

bool NoticeStrip::makeDetails(bool scrolls) {
  // An edit control takes its scroll bar from its style when it is made, so a box that comes
  // to need one (or no longer does) is made anew, with the text, selection and keyboard of the
  // one it replaces.
  HWND old = details_;
  DWORD from = 0;
  DWORD to = 0;
  bool focused = false;
  if (old) {
    api::SendMessageW(old, EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                      reinterpret_cast<LPARAM>(&to));
    focused = api::GetFocus() == old;
  }
  HWND made = api::CreateWindowExW(0, L"EDIT", detailsText_.c_str(),
                                   kDetailsStyle | (scrolls ? WS_VSCROLL : DWORD{0}), 0, 0, 0, 0,
                                   container_, nullptr, api::GetModuleHandleW(nullptr), nullptr);
  if (!made) return false;
  details_ = made;
  detailsScroll_ = scrolls;
  api::SendMessageW(made, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
  if (smallFont_) api::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(smallFont_), FALSE);
  editProc_ = reinterpret_cast<WNDPROC>(
      api::SetWindowLongPtrW(made, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&controlProc)));
  if (old) {
    // In the old one's place among the strip's controls, so the keyboard order stays.
    api::SetWindowPos(made, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    api::SendMessageW(made, EM_SETSEL, from, to);
    if (focused) api::SetFocus(made);
    api::DestroyWindow(old);
  }
  return true;
}

void NoticeStrip::show(const NoticeContent& content) {
  if (!container_) return;
  if (!content.open) {
    if (shown_) {
      shown_ = false;
      api::ShowWindow(container_, SW_HIDE);
    }
    return;
  }
  const bool newFirst = setText(firstLine_, firstText_,
                                content.parts.empty() ? L"" : utf16Ptr(content.parts.front()));
  setText(details_, detailsText_, detailsOf(content.parts));
  setText(more_, moreText_, utf16Ptr(content.countLine()));
  const bool inDetails = api::GetFocus() == details_;
  layout();
  // A failure without technical lines took the place of one with them while the keyboard was
  // in them: it goes on to the close button, not to the strip behind the hidden text, where
  // no key would work.
  if (inDetails && detailsText_.empty()) api::SetFocus(close_);
  const bool opens = !shown_;
  if (opens) {
    shown_ = true;
    // Shown without activation: the keyboard stays in the web view.
    api::SetWindowPos(container_, HWND_TOP, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
  // A new failure is read out; a count that grows in place is not, or a reader would repeat
  // the notice at every failed key while the phone is away.
  if (opens || newFirst) alert();
}

void NoticeStrip::alert() {
  // The alert's object is the strip's client area, named by the line the user reads first.
  api::SetWindowTextW(container_, firstText_.c_str());
  api::NotifyWinEvent(EVENT_SYSTEM_ALERT, container_, OBJID_CLIENT, CHILDID_SELF);
}

void NoticeStrip::fit(int width, int height) {
  width_ = width;
  mostHeight_ = height;
  layout();
}

void NoticeStrip::useDpi(UINT dpi) {
  dpi_ = dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
  makeFonts();
  for (HWND control : {firstLine_, more_, close_}) {
    api::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  api::SendMessageW(details_, WM_SETFONT, reinterpret_cast<WPARAM>(smallFont_), FALSE);
  layout();
}

bool NoticeStrip::holdsFocus() const {
  const HWND focus = api::GetFocus();
  return container_ && focus && (focus == container_ || api::IsChild(container_, focus));
}

void NoticeStrip::enter() {
  if (!shown_) return;
  api::SetFocus(detailsText_.empty() ? close_ : details_);
}

void NoticeStrip::tabFrom(HWND from) {
  if (from == details_ || detailsText_.empty()) {
    api::SetFocus(close_);
  } else {
    api::SetFocus(details_);
  }
}

void NoticeStrip::makeFonts() {
  freeFonts();
  LOGFONTW font = messageFont(dpi_);
  font_ = api::CreateFontIndirectW(&font);
  // The technical lines a size smaller than the line the user reads first.
  font.lfHeight = font.lfHeight * 5 / 6;
  smallFont_ = api::CreateFontIndirectW(&font);
}

void NoticeStrip::freeFonts() {
  for (HFONT* font : {&font_, &smallFont_}) {
    if (*font) api::DeleteObject(*font);
    *font = nullptr;
  }
}

void NoticeStrip::layout() {
  if (!container_ || width_ <= 0) return;
  const auto scaled = [&](int pixels) { return pixels * static_cast<int>(dpi_) / 96; };
  const int pad = scaled(8);
  const int gap = scaled(4);
  HDC dc = api::GetDC(container_);
  if (!dc) return;
  struct Extent {
    int width;
    int height;
  };
  // The text's extent in that font, broken into lines no wider than `width` when asked to.
  const auto measure = [&](HFONT font, const std::wstring& text, int width, UINT flags) {
    if (font) api::SelectObject(dc, font);
    RECT r{0, 0, std::max(width, 1), 0};
    api::DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &r,
                   DT_CALCRECT | DT_NOPREFIX | flags);
    return Extent{static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top)};
  };
  const int line = measure(font_, L"Ag", 1000, DT_SINGLELINE).height;
  const int smallLine = measure(smallFont_, L"Ag", 1000, DT_SINGLELINE).height;
  const std::wstring closeText = utf16Ptr(kNoticeCloseText);
  const int buttonWidth =
      std::max(measure(font_, closeText, 1000, DT_SINGLELINE).width + scaled(24), scaled(72));
  const int buttonHeight = line + scaled(10);
  const int textWidth = std::max(width_ - 3 * pad - buttonWidth, scaled(40));

  const UINT wrap = DT_WORDBREAK | DT_EDITCONTROL;
  const int firstHeight = std::max(measure(font_, firstText_, textWidth, wrap).height, line);
  const bool hasDetails = !detailsText_.empty();
  const int mostDetails = smallLine * kMostDetailLines;
  int detailsHeight = 0;
  bool scrolls = false;
  if (hasDetails) {
    detailsHeight = measure(smallFont_, detailsText_, textWidth, wrap).height;
    if (detailsHeight > mostDetails) {
      // Bounded, with a scroll bar beside the text for the rest.
      scrolls = true;
      detailsHeight = mostDetails;
    }
  }
  api::ReleaseDC(container_, dc);
  if (scrolls != detailsScroll_) makeDetails(scrolls);

  int y = pad;
  place(firstLine_, pad, y, textWidth, firstHeight, true);
  y += firstHeight;
  if (hasDetails) y += gap;
  place(details_, pad, y, textWidth, detailsHeight, hasDetails);
  y += detailsHeight;
  const bool hasMore = !moreText_.empty();
  if (hasMore) y += gap;
  place(more_, pad, y, textWidth, hasMore ? smallLine : 0, hasMore);
  if (hasMore) y += smallLine;
  place(close_, width_ - pad - buttonWidth, pad, buttonWidth, buttonHeight, true);
  // Never more than the window has: the strip never asks the window to grow.
  const int before = height_;
  height_ = std::clamp(std::max(y, pad + buttonHeight) + pad, 0, std::max(mostHeight_, 0));
  api::SetWindowPos(container_, nullptr, 0, 0, width_, height_, SWP_NOZORDER | SWP_NOACTIVATE);
  // Its bottom line moved: painted again whole, the controls with it, so that no line stays
  // where the old edge was.
  if (height_ != before) {
    api::RedrawWindow(container_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
}

LRESULT CALLBACK NoticeStrip::containerProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  auto* strip = reinterpret_cast<NoticeStrip*>(api::GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_COMMAND:
      if (strip && LOWORD(wParam) == kCloseId && HIWORD(wParam) == BN_CLICKED) {
        if (strip->actions_.close) strip->actions_.close();
        return 0;
      }
      break;
    case WM_ERASEBKGND: {
      // The strip's own colour, with a line along its bottom edge that sets it off from the
      // page below.
      HDC dc = reinterpret_cast<HDC>(wParam);
      RECT r{};
      api::GetClientRect(window, &r);
      api::FillRect(dc, &r, api::GetSysColorBrush(COLOR_INFOBK));
      const int line = strip ? std::max(1, static_cast<int>(strip->dpi_) / 96) : 1;
      r.top = std::max(r.top, r.bottom - line);
      api::FillRect(dc, &r, api::GetSysColorBrush(COLOR_3DSHADOW));
      return 1;
    }
    case WM_CTLCOLORSTATIC: {
      // The static texts and the read-only edit on the strip's own background.
      HDC dc = reinterpret_cast<HDC>(wParam);
      api::SetTextColor(dc, api::GetSysColor(COLOR_INFOTEXT));
      api::SetBkColor(dc, api::GetSysColor(COLOR_INFOBK));
      return reinterpret_cast<LRESULT>(api::GetSysColorBrush(COLOR_INFOBK));
    }
    default:
      break;
  }
  return api::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK NoticeStrip::controlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* strip =
      reinterpret_cast<NoticeStrip*>(api::GetWindowLongPtrW(api::GetParent(window), GWLP_USERDATA));
  if (!strip) return api::DefWindowProcW(window, message, wParam, lParam);
  const bool isButton = window == strip->close_;
  if (message == WM_KEYDOWN) {
    if (wParam == VK_F6) {
      if (strip->actions_.leave) strip->actions_.leave();
      return 0;
    }
    if (wParam == VK_ESCAPE || (wParam == VK_RETURN && isButton)) {
      if (strip->actions_.close) strip->actions_.close();
      return 0;
    }
    if (wParam == VK_TAB) {
      // Tab and Shift+Tab alike: only two controls take the keyboard, so either way leads to
      // the other one.
      strip->tabFrom(window);
      return 0;
    }
  }
  // The characters of those keys mean nothing more here.
  if (message == WM_CHAR && (wParam == 0x1B || wParam == L'\r' || wParam == L'\t')) return 0;
  return api::CallWindowProcW(isButton ? strip->buttonProc_ : strip->editProc_, window, message,
                              wParam, lParam);
}

}  // namespace tavelo::shell
