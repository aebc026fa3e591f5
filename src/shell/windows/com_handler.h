// The host's own callback objects: plain records laid out as COM objects, whose first field
// points to a fixed table of QueryInterface, AddRef, Release and Invoke.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "shell/windows/shell_services.h"

namespace tavelo::shell {

struct comHandlerTable {
  HRESULT(STDMETHODCALLTYPE* queryInterface)(comHandler* self, const GUID* iid, void** out);
  ULONG(STDMETHODCALLTYPE* addRef)(comHandler* self);
  ULONG(STDMETHODCALLTYPE* release)(comHandler* self);
  // Two pointer-sized values: (error code, created object) for the completed handlers,
  // (sender, event arguments) for the event handlers.
  HRESULT(STDMETHODCALLTYPE* invoke)(comHandler* self, std::uintptr_t first, std::uintptr_t second);
  // Not a method: the one handler interface the object implements. The runtime reads only the
  // four entries above, so this field past the method table is never taken for a method.
  GUID iid;
};

struct comHandler {
  const comHandlerTable* lpVtbl;
  std::atomic<std::uint32_t> ref;
  windowsWebViewApp* app;
};
static_assert(std::is_standard_layout_v<comHandler>, "lpVtbl must sit at the object's address");
static_assert(sizeof(ULONG) == sizeof(std::uint32_t));

// Answers IUnknown and the object's own handler interface; anything else gets E_NOINTERFACE
// and a null pointer, so the runtime never calls Invoke through a table it did not ask for.
HRESULT STDMETHODCALLTYPE comQueryInterface(comHandler* self, const GUID* iid, void** out);
ULONG STDMETHODCALLTYPE comAddRef(comHandler* self);
// Only counts down, and never below 0: the app record owns every object until the process
// ends.
ULONG STDMETHODCALLTYPE comRelease(comHandler* self);

// The tables, one per handler interface; each differs only in Invoke and its interface id.
extern const comHandlerTable environmentCompletedTable;
extern const comHandlerTable controllerCompletedTable;
extern const comHandlerTable navigationCompletedTable;
extern const comHandlerTable processFailedTable;
extern const comHandlerTable webMessageReceivedTable;
extern const comHandlerTable navigationStartingTable;
extern const comHandlerTable newWindowRequestedTable;

}  // namespace tavelo::shell
