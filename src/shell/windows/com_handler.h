// The host's own callback objects: plain records laid out as COM objects, whose first field
// points to a fixed table of QueryInterface, AddRef, Release and Invoke.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "shell/windows/shell_services.h"

namespace tavelo::shell {

struct ComHandlerTable {
  HRESULT(STDMETHODCALLTYPE* queryInterface)(ComHandler* self, const GUID* iid, void** out);
  ULONG(STDMETHODCALLTYPE* addRef)(ComHandler* self);
  ULONG(STDMETHODCALLTYPE* release)(ComHandler* self);
  // Two pointer-sized values: (error code, created object) for the completed handlers,
  // (sender, event arguments) for the event handlers.
  HRESULT(STDMETHODCALLTYPE* invoke)(ComHandler* self, std::uintptr_t first, std::uintptr_t second);
  // Not a method: the one handler interface the object implements. The runtime reads only the
  // four entries above, so this field past the method table is never taken for a method.
  GUID iid;
};

struct ComHandler {
  const ComHandlerTable* lpVtbl;
  std::atomic<std::uint32_t> ref;
  WindowsWebViewApp* app;
  // The web view whose events this object handles: each event is matched to its own web view's
  // guard and messages. Null for the environment's handler.
  WebViewPane* pane;
};
static_assert(std::is_standard_layout_v<ComHandler>, "lpVtbl must sit at the object's address");
static_assert(sizeof(ULONG) == sizeof(std::uint32_t));

// Answers IUnknown and the object's own handler interface; anything else gets E_NOINTERFACE
// and a null pointer, so the runtime never calls Invoke through a table it did not ask for.
HRESULT STDMETHODCALLTYPE comQueryInterface(ComHandler* self, const GUID* iid, void** out);
ULONG STDMETHODCALLTYPE comAddRef(ComHandler* self);
// Only counts down, and never below 0: the app record owns every object until the process
// ends.
ULONG STDMETHODCALLTYPE comRelease(ComHandler* self);

// The tables, one per handler interface; each differs only in Invoke and its interface id.
extern const ComHandlerTable environmentCompletedTable;
extern const ComHandlerTable controllerCompletedTable;
extern const ComHandlerTable navigationCompletedTable;
extern const ComHandlerTable processFailedTable;
extern const ComHandlerTable webMessageReceivedTable;
extern const ComHandlerTable navigationStartingTable;
extern const ComHandlerTable newWindowRequestedTable;
extern const ComHandlerTable acceleratorKeyPressedTable;
extern const ComHandlerTable executeScriptCompletedTable;

}  // namespace tavelo::shell
