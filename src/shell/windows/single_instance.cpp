#include "shell/windows/single_instance.h"

#include <sddl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/windows/win_text.h"
#include "shell/windows/platform_functions.h"

namespace tavelo::shell {
namespace {

// How long a later start waits for the open window to appear: the first start may still be
// finding the runtime, or stand at a box about a start-up failure before it has any window.
constexpr ULONGLONG kWaitForWindowMs = 5000;
constexpr DWORD kPollMs = 25;

// The shared block. The first start writes the process id before the window and a later start
// reads the window first, so whoever sees the window also sees the id.
struct WindowRecord {
  std::uint64_t window;  // the HWND; 0 until the window exists
  std::uint64_t processId;
};

// The block of this process, when it is the first start: mapped for the process's life, like
// the handle of the mapping behind it.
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

 private:
  HANDLE h_;
};

std::atomic_ref<std::uint64_t> field(std::uint64_t& value) {
  return std::atomic_ref<std::uint64_t>(value);
}

struct FoundWindow {
  HWND window;
  DWORD processId;
};

// The open window, once the first start has written it.
std::optional<FoundWindow> readRecord(const std::wstring& name) {
  const Handle mapping(api::OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
  if (!mapping.get()) return std::nullopt;  // not made yet
  void* view = api::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(WindowRecord));
  if (!view) return std::nullopt;
  auto* record = static_cast<WindowRecord*>(view);
  std::optional<FoundWindow> found;
  if (const std::uint64_t window = field(record->window).load(std::memory_order_acquire)) {
    const auto processId =
        static_cast<DWORD>(field(record->processId).load(std::memory_order_relaxed));
    found = FoundWindow{reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)), processId};
  }
  api::UnmapViewOfFile(view);
  return found;
}

// The first start's block, empty until its window exists.
void createRecord(const std::wstring& name) {
  const HANDLE mapping = api::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                 sizeof(WindowRecord), name.c_str());
  // Without it later starts wait their while and end without finding the window.
  if (!mapping) return;
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  void* view = api::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(WindowRecord));
  if (!view) {
    api::CloseHandle(mapping);
    return;
  }
  ownRecord = static_cast<WindowRecord*>(view);
  // A later start of an earlier first one may still hold the block open, with the window of
  // that first one, which has ended since.
  if (existed) field(ownRecord->window).store(0, std::memory_order_release);
}

// A later start: the open window comes forward, or nothing happens when none shows in time.
void handOver(const InstanceNames& names) {
  const UINT message = activateMessage();
  const ULONGLONG deadline = GetTickCount64() + kWaitForWindowMs;
  for (;;) {
    if (const auto found = readRecord(names.block)) {
      // The user started this process, so it may set the foreground window and pass that
      // right on; the open window then takes the foreground itself.
      api::AllowSetForegroundWindow(found->processId);
      if (message != 0) api::PostMessageW(found->window, message, 0, 0);
      return;
    }
    if (GetTickCount64() >= deadline) return;
    Sleep(kPollMs);
  }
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

bool claimUserWindow() {
  const auto sid = currentUserSid();
  if (!sid.ok()) return true;
  const InstanceNames names = instanceNames(*sid);
  // Never closed: held for as long as the process lives.
  const HANDLE mutex = api::CreateMutexW(nullptr, FALSE, names.mutex.c_str());
  if (!mutex) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    api::CloseHandle(mutex);
    handOver(names);
    return false;
  }
  createRecord(names.block);
  return true;
}

void publishUserWindow(HWND window) {
  if (!ownRecord) return;
  field(ownRecord->processId).store(GetCurrentProcessId(), std::memory_order_relaxed);
  field(ownRecord->window)
      .store(reinterpret_cast<std::uintptr_t>(window), std::memory_order_release);
}

UINT activateMessage() {
  static const UINT message = api::RegisterWindowMessageW(kActivateMessageName);
  return message;
}

}  // namespace tavelo::shell
