#include "shell/windows/com_handler.h"

#include "shell/windows/webview2_host.h"

namespace tavelo::shell {

HRESULT STDMETHODCALLTYPE comQueryInterface(comHandler* self, const GUID* /*iid*/, void** out) {
  if (!out) return E_NOINTERFACE;
  // Every interface id is answered with the object itself: WebView2 asks for IUnknown or the
  // handler interface, and both are this object.
  *out = self;
  self->ref.fetch_add(1);
  return S_OK;
}

ULONG STDMETHODCALLTYPE comAddRef(comHandler* self) {
  return self->ref.fetch_add(1) + 1;
}

ULONG STDMETHODCALLTYPE comRelease(comHandler* self) {
  return self->ref.fetch_sub(1) - 1;
}

const comHandlerTable environmentCompletedTable = {comQueryInterface, comAddRef, comRelease,
                                                   environmentCompletedInvoke};
const comHandlerTable controllerCompletedTable = {comQueryInterface, comAddRef, comRelease,
                                                  controllerCompletedInvoke};
const comHandlerTable navigationCompletedTable = {comQueryInterface, comAddRef, comRelease,
                                                  navigationCompletedInvoke};
const comHandlerTable processFailedTable = {comQueryInterface, comAddRef, comRelease,
                                            processFailedInvoke};
const comHandlerTable webMessageReceivedTable = {comQueryInterface, comAddRef, comRelease,
                                                 webMessageReceivedInvoke};

comHandler* windowsWebViewApp::keepHandler(const comHandlerTable* table) {
  auto object = std::make_unique<comHandler>();
  object->lpVtbl = table;
  object->ref.store(1);
  object->app = this;
  handlers.push_back(std::move(object));
  return handlers.back().get();
}

}  // namespace tavelo::shell
