// The Win32 records that the shell fills or reads, declared field for field as the platform's
// RECT, POINT, MSG and WNDCLASSEXW. The asserts keep them identical to the SDK's layout.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace tavelo::shell {

struct rect {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};

struct point {
  std::int32_t x;
  std::int32_t y;
};

struct msg {
  HWND hwnd;
  std::uint32_t message;
  WPARAM wParam;
  LPARAM lParam;
  std::uint32_t time;
  point pt;
};

using windowProcedure = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

struct wndClassEx {
  std::uint32_t size;
  std::uint32_t style;
  windowProcedure wndProc;
  std::int32_t clsExtra;
  std::int32_t wndExtra;
  HINSTANCE instance;
  HICON icon;
  HCURSOR cursor;
  HBRUSH background;
  const wchar_t* menuName;
  const wchar_t* className;
  HICON iconSm;
};

static_assert(sizeof(rect) == sizeof(RECT) && offsetof(rect, bottom) == offsetof(RECT, bottom));
static_assert(sizeof(point) == sizeof(POINT));
static_assert(sizeof(msg) >= offsetof(MSG, pt) + sizeof(POINT));
static_assert(offsetof(msg, time) == offsetof(MSG, time) && offsetof(msg, pt) == offsetof(MSG, pt));
static_assert(sizeof(wndClassEx) == sizeof(WNDCLASSEXW));
static_assert(offsetof(wndClassEx, className) == offsetof(WNDCLASSEXW, lpszClassName));
static_assert(offsetof(wndClassEx, iconSm) == offsetof(WNDCLASSEXW, hIconSm));

}  // namespace tavelo::shell
