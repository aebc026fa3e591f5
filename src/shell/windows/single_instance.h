// One window per Windows user. The first start of the window program holds a mutex named for
// the user and, once its window exists, writes the window's handle and its process id into a
// small shared block named for the user too. A later start finds the mutex taken, reads the
// block, asks that window forward and ends before COM, WebView2 or a window of its own: two
// windows would each keep their own record of what the phone was sent and mirror into one
// phone against different records. A first start that ends or crashes leaves nothing behind:
// the system closes its handles.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo::shell {

// The registered message a later start posts to the open window.
inline constexpr wchar_t kActivateMessageName[] = L"TaveloKeyboard.Activate";

struct InstanceNames {
  std::wstring mutex;
  std::wstring block;  // the shared block that holds where the open window is
};

// The names of the user's objects in the session's namespace, for the user's SID as text.
InstanceNames instanceNames(std::wstring_view sid);
// The SID of the user this process runs as, as text ("S-1-5-21-...").
Result<std::wstring> currentUserSid();

// Before anything of the window: true when this start is the user's first and goes on to make
// the window; false when another start holds it, which has been asked forward (or showed no
// window in time), and this start ends. Without the user's SID or the mutex (a system
// failure) the start goes on: a second window is better than none.
bool claimUserWindow();
// Once the main window exists: where a later start finds it.
void publishUserWindow(HWND window);
// The message registered for kActivateMessageName; 0 when the system gave none.
UINT activateMessage();

}  // namespace tavelo::shell
