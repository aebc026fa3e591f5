// The main window's size as designed. Each shell gives it in its toolkit's units (GTK: logical
// pixels, scaled on a HiDPI screen; Win32: the outer size in physical pixels) and makes it
// smaller only to fit a smaller screen's work area.
#pragma once

namespace tavelo {

inline constexpr int kWindowWidth = 1500;
inline constexpr int kWindowHeight = 980;

}  // namespace tavelo
