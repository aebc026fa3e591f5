#include "shell/windows/single_instance.h"

#include <sddl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/windows/win_text.h"
#include "shell/windows/platform_functions.h"

namespace tavelo::shell {
namespace {

// How long a later start waits for the open window to appear: the first start may still be
// finding the runtime, or stand at a box about a start-up failure before it has any window.
constexpr ULONGLONG kWaitForWindowMs = 5000;
// How long a start that took the record over waits for the process that held it to end: its
// window is gone, and what is left (WebView2's processes, a command in flight) ends soon.
constexpr DWORD kWaitForEndMs = 5000;
constexpr DWORD kPollMs = 25;

// The shared block (see the header). The holder's process writes the window before the stage
// that makes it readable, so whoever sees the open stage also sees the window.
struct WindowRecord {
  std::uint64_t window;
  std::uint64_t holder;  // packHolder
};

// The block of this process, once it holds the record: mapped for the process's life, like the
// handle of the mapping behind it and the mutex.
WindowRecord* ownRecord = nullptr;

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_) api::CloseHandle(h_);
  }
  HANDLE get() const { return h_; }
  // Kept open for the process's life.
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }

 private:
  HANDLE h_;
};

std::atomic_ref<std::uint64_t> field(std::uint64_t& value) {
  return std::atomic_ref<std::uint64_t>(value);
}

bool windowOf(HWND window, DWORD processId) {
  if (!api::IsWindow(window)) return false;
  DWORD owner = 0;
  return api::GetWindowThreadProcessId(window, &owner) != 0 && owner == processId;
}

bool processRunning(DWORD processId) {
  const Handle process(api::OpenProcess(SYNCHRONIZE, FALSE, processId));
  // Refused (another user's process under a reused id) is a process that runs.
  if (!process.get()) return GetLastError() != ERROR_INVALID_PARAMETER;
  return api::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

void waitForEnd(DWORD processId) {
  const Handle process(api::OpenProcess(SYNCHRONIZE, FALSE, processId));
  if (process.get()) api::WaitForSingleObject(process.get(), kWaitForEndMs);
}

// Sent, not posted: a posted message is lost with a window destroyed before it reads it, and
// the user who closed the window and started again would get none. A hung window (no answer
// within the start's bound) counts as there: a second window is not made beside it.
bool broughtForward(HWND window, UINT activate, RecordHolder holder) {
  DWORD_PTR reply = 0;
  if (api::SendMessageTimeoutW(window, activate, 0, 0, SMTO_ABORTIFHUNG, kWaitForWindowMs,
                               &reply) == 0) {
    return windowOf(window, holder.processId);
  }
  // An older build's window answers 0 once it has come forward.
  return reply == static_cast<DWORD_PTR>(kActivatedReply) || holder.stage == RecordStage::none;
}

// Until the record is this start's (true) or another start's window came forward or showed
// none in time (false).
bool claimRecord(WindowRecord& record, UINT activate) {
  const DWORD self = GetCurrentProcessId();
  const ULONGLONG deadline = GetTickCount64() + kWaitForWindowMs;
  for (;;) {
    std::uint64_t seen = field(record.holder).load(std::memory_order_acquire);
    const RecordHolder holder = unpackHolder(seen);
    HWND window = nullptr;
    if (holder.stage == RecordStage::open || holder.stage == RecordStage::none) {
      window = reinterpret_cast<HWND>(
          static_cast<std::uintptr_t>(field(record.window).load(std::memory_order_relaxed)));
    }
    const bool live = window && windowOf(window, holder.processId);
    const bool running = holder.stage == RecordStage::starting && processRunning(holder.processId);
    switch (nextStartStep(holder, live, running)) {
      case StartStep::bringForward:
        // The user started this process, so it may set the foreground window and pass that
        // right on; the open window then takes the foreground itself.
        api::AllowSetForegroundWindow(holder.processId);
        if (activate == 0 || broughtForward(window, activate, holder)) return false;
        // Closing as the message came (or destroyed before it was read): once its record says
        // so, this start waits for the process and makes its own window.
        if (GetTickCount64() >= deadline) return false;
        Sleep(kPollMs);
        continue;
      case StartStep::waitForWindow:
        if (GetTickCount64() >= deadline) return false;
        Sleep(kPollMs);
        continue;
      case StartStep::takeOver:
        // Another start may take it at the same moment: one of them does, the others look again.
        if (!field(record.holder)
                 .compare_exchange_strong(seen, packHolder({RecordStage::starting, self}),
                                          std::memory_order_acq_rel)) {
          continue;
        }
        // Its WebView2 processes share the user data folder that this start's will use.
        if (holder.processId != 0) waitForEnd(holder.processId);
        return true;
    }
  }
}

// Moves this process's record from one stage to the next, unless another start holds it now.
void moveOwnStage(RecordStage from, RecordStage to) {
  if (!ownRecord) return;
  const DWORD self = GetCurrentProcessId();
  std::uint64_t expected = packHolder({from, self});
  field(ownRecord->holder)
      .compare_exchange_strong(expected, packHolder({to, self}), std::memory_order_acq_rel);
}

}  // namespace

InstanceNames instanceNames(std::wstring_view sid) {
  const std::wstring base = L"Local\\TaveloKeyboard-" + std::wstring(sid);
  // Distinct: a mutex and a mapping cannot share a name.
  return InstanceNames{base, base + L"-Window"};
}

Result<std::wstring> currentUserSid() {
  HANDLE rawToken = nullptr;
  if (!api::OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
    return fail("OpenProcessToken: " + platform::win::systemMessage(GetLastError()));
  }
  const Handle token(rawToken);
  DWORD size = 0;
  // The first call only says how much room the user's entry takes.
  (void)api::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) {
    return fail("GetTokenInformation(TokenUser): " + platform::win::systemMessage(GetLastError()));
  }
  // From new: aligned for the pointer that TOKEN_USER holds.
  const auto buffer = std::make_unique<std::byte[]>(size);
  if (!api::GetTokenInformation(token.get(), TokenUser, buffer.get(), size, &size)) {
    return fail("GetTokenInformation(TokenUser): " + platform::win::systemMessage(GetLastError()));
  }
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.get());
  wchar_t* text = nullptr;
  if (!api::ConvertSidToStringSidW(user->User.Sid, &text)) {
    return fail("ConvertSidToStringSidW: " + platform::win::systemMessage(GetLastError()));
  }
  std::wstring sid(text);
  api::LocalFree(text);
  return sid;
}

std::uint64_t packHolder(RecordHolder holder) {
  return (static_cast<std::uint64_t>(holder.stage) << 32) | holder.processId;
}

RecordHolder unpackHolder(std::uint64_t packed) {
  return RecordHolder{static_cast<RecordStage>(packed >> 32),
                      static_cast<DWORD>(packed & 0xFFFFFFFFu)};
}

StartStep nextStartStep(RecordHolder holder, bool windowLive, bool holderRunning) {
  switch (holder.stage) {
    case RecordStage::open:
      // A window that is gone without its process saying so: the process was ended.
      return windowLive ? StartStep::bringForward : StartStep::takeOver;
    case RecordStage::starting:
      // One that ended before its window (a start-up failure, or killed) makes none.
      return holderRunning ? StartStep::waitForWindow : StartStep::takeOver;
    case RecordStage::none:
      // A new block; or with a process id, the record of an older build (the id alone), whose
      // window counts as an open one.
      return windowLive ? StartStep::bringForward : StartStep::takeOver;
    case RecordStage::closing:
      return StartStep::takeOver;
  }
  // A stage this build does not know: a record it cannot use.
  return StartStep::takeOver;
}

bool claimUserWindow() {
  const auto sid = currentUserSid();
  if (!sid.ok()) return true;
  const InstanceNames names = instanceNames(*sid);
  Handle mutex(api::CreateMutexW(nullptr, FALSE, names.mutex.c_str()));
  if (!mutex.get()) return true;
  // Made by whichever start comes first, zero-filled: the stage none.
  Handle mapping(api::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                         sizeof(WindowRecord), names.block.c_str()));
  if (!mapping.get()) return true;
  void* view = api::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(WindowRecord));
  if (!view) return true;
  auto* record = static_cast<WindowRecord*>(view);
  if (!claimRecord(*record, activateMessage())) {
    api::UnmapViewOfFile(view);
    return false;
  }
  // Held for as long as the process lives; the system closes them when it ends.
  ownRecord = record;
  (void)mapping.release();
  (void)mutex.release();
  return true;
}

void publishUserWindow(HWND window) {
  if (!ownRecord) return;
  field(ownRecord->window)
      .store(reinterpret_cast<std::uintptr_t>(window), std::memory_order_relaxed);
  moveOwnStage(RecordStage::starting, RecordStage::open);
}

void withdrawUserWindow() {
  moveOwnStage(RecordStage::open, RecordStage::closing);
}

UINT activateMessage() {
  static const UINT message = api::RegisterWindowMessageW(kActivateMessageName);
  return message;
}

}  // namespace tavelo::shell
