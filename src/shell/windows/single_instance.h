// One window per Windows user. Every start of the window program opens a mutex named for the
// user (while it exists, the program runs) and a small shared block named for the user too, the
// window record. Whoever takes the record over makes the window; a later start that finds the
// record held by a live window asks that window forward and ends before COM, WebView2 or a
// window of its own: two windows would each keep their own record of what the phone was sent
// and mirror into one phone against different records. A start that ends or crashes leaves
// nothing behind that keeps the next one from its window: the system closes its handles, and a
// record whose holder has ended is taken over.
//
// The record, 16 bytes: the window's handle (8 bytes; read only while the stage is open), then
// who holds it (8 bytes): that process's id in the low 32 bits and its stage in the high 32
// bits, changed as one. Stages: none (a new block), starting (no window yet), open (the window
// is there), closing (the window was destroyed; the process ends). Older builds kept only the
// process id there and the window from the start: stage none with a process id.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavelo::shell {

// The registered message a later start sends to the open window. The window answers
// kActivatedReply once it has come forward; any other answer (or none: it was destroyed first)
// means it is closing, and the start goes on to wait for its process and make its own window.
inline constexpr wchar_t kActivateMessageName[] = L"TaveloKeyboard.Activate";
inline constexpr LRESULT kActivatedReply = 0x54415645;

struct InstanceNames {
  std::wstring mutex;
  std::wstring block;  // the shared block that holds where the open window is
};

enum class RecordStage : std::uint32_t { none = 0, starting = 1, open = 2, closing = 3 };

struct RecordHolder {
  RecordStage stage = RecordStage::none;
  DWORD processId = 0;
};

std::uint64_t packHolder(RecordHolder holder);
RecordHolder unpackHolder(std::uint64_t packed);

enum class StartStep {
  bringForward,   // the holder's window is there: ask it forward and end
  waitForWindow,  // the holder is starting: look again shortly, up to the start's bound
  takeOver,       // nobody makes a window: take the record, wait for its last holder to end
};

// What a start does with the record it read. windowLive: the stored window exists and belongs
// to the holder's process (read for the open stage and an older build's record); holderRunning: the
// holder's process has not ended (read for the starting stage).
StartStep nextStartStep(RecordHolder holder, bool windowLive, bool holderRunning);

// The names of the user's objects in the session's namespace, for the user's SID as text.
InstanceNames instanceNames(std::wstring_view sid);
// The SID of the user this process runs as, as text ("S-1-5-21-...").
Result<std::wstring> currentUserSid();

// Before anything of the window: true when this start holds the record and goes on to make the
// window; false when another start's window was asked forward (or a starting one showed no
// window in time), and this start ends. A start that finds the window destroyed while its
// process still ends takes the record over, waits up to 5 s for that process to end and then
// goes on. Without the user's SID, the mutex or the block (a system failure) the start goes
// on: a second window is better than none.
bool claimUserWindow();
// Once the main window exists: where a later start finds it.
void publishUserWindow(HWND window);
// The main window is being destroyed: a later start no longer asks it forward, but waits for
// this process to end and makes its own.
void withdrawUserWindow();
// The message registered for kActivateMessageName; 0 when the system gave none.
UINT activateMessage();

}  // namespace tavelo::shell
