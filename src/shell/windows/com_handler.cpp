/*
 * Implements by hand the COM callback objects that WebView2 calls when something completes or
 * happens. Each kind of callback has a constant table pairing the three shared IUnknown functions
 * with its own Invoke function and interface ID. keepHandler joins such a table to the app and a
 * pane, and the app's list owns the result. Reference counts are kept for COM's sake but free
 * nothing.
 */
#include "shell/windows/com_handler.h"

#include "shell/windows/webview2_abi.h"
#include "shell/windows/webview2_host.h"

namespace tavelo::shell {

HRESULT STDMETHODCALLTYPE comQueryInterface(ComHandler* self, const GUID* iid, void** out) {
  // Without out there is nowhere to write even the null that the failures below leave behind.
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!iid) return E_POINTER;
  // One check serves every kind of handler, because the ID it accepts comes from the object's own
  // table.
  if (!IsEqualGUID(*iid, webview2::iid::kIUnknown) && !IsEqualGUID(*iid, self->lpVtbl->iid)) {
    return E_NOINTERFACE;
  }
  *out = self;
  // The pointer handed out counts as a reference, which the caller gives back through Release.
  self->ref.fetch_add(1);
  return S_OK;
}

ULONG STDMETHODCALLTYPE comAddRef(ComHandler* self) {
  return self->ref.fetch_add(1) + 1;
}

ULONG STDMETHODCALLTYPE comRelease(ComHandler* self) {
  // A Release too many from the other side stops at 0 instead of wrapping to 4294967295.
  std::uint32_t count = self->ref.load();
  // A failed exchange reloads count, so the zero test runs again on the fresh value before each
  // try.
  while (count != 0 && !self->ref.compare_exchange_weak(count, count - 1)) {
  }
  // From 2 this returns 1. Reaching 0 deletes nothing, since the handlers list still owns the
  // object.
  return count == 0 ? 0 : count - 1;
}

// Entries are positional, and handlers point at these tables rather than copying them.
const ComHandlerTable environmentCompletedTable = {comQueryInterface, comAddRef, comRelease,
                                                   environmentCompletedInvoke,
                                                   webview2::iid::kEnvironmentCompletedHandler};
const ComHandlerTable controllerCompletedTable = {comQueryInterface, comAddRef, comRelease,
                                                  controllerCompletedInvoke,
                                                  webview2::iid::kControllerCompletedHandler};
const ComHandlerTable navigationCompletedTable = {comQueryInterface, comAddRef, comRelease,
                                                  navigationCompletedInvoke,
                                                  webview2::iid::kNavigationCompletedHandler};
const ComHandlerTable processFailedTable = {comQueryInterface, comAddRef, comRelease,
                                            processFailedInvoke,
                                            webview2::iid::kProcessFailedHandler};
const ComHandlerTable webMessageReceivedTable = {comQueryInterface, comAddRef, comRelease,
                                                 webMessageReceivedInvoke,
                                                 webview2::iid::kWebMessageReceivedHandler};
const ComHandlerTable navigationStartingTable = {comQueryInterface, comAddRef, comRelease,
                                                 navigationStartingInvoke,
                                                 webview2::iid::kNavigationStartingHandler};
const ComHandlerTable newWindowRequestedTable = {comQueryInterface, comAddRef, comRelease,
                                                 newWindowRequestedInvoke,
                                                 webview2::iid::kNewWindowRequestedHandler};
const ComHandlerTable acceleratorKeyPressedTable = {comQueryInterface, comAddRef, comRelease,
                                                    acceleratorKeyPressedInvoke,
                                                    webview2::iid::kAcceleratorKeyPressedHandler};
// Any handler made with this table ends in earlyKeysTypedInvoke, whichever script it was passed
// with.
const ComHandlerTable executeScriptCompletedTable = {comQueryInterface, comAddRef, comRelease,
                                                     earlyKeysTypedInvoke,
                                                     webview2::iid::kExecuteScriptCompletedHandler};

ComHandler* WindowsWebViewApp::keepHandler(const ComHandlerTable* table, WebViewPane* pane) {
  auto object = std::make_unique<ComHandler>();
  object->lpVtbl = table;
  // The count starts at 1 for the app's own hold.
  object->ref.store(1);
  object->app = this;
  object->pane = pane;
  // The list takes over the heap object, whose address stays the same when the list grows.
  handlers.push_back(std::move(object));
  return handlers.back().get();
}

}  // namespace tavelo::shell
