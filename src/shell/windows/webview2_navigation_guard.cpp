/*
 * Tells the program's own page loads from other navigations by a per-pane count and two lists of
 * navigation ids. Arming raises the count; the next navigation to start uses one up and is listed
 * as own, while one that finds the count at zero is cancelled and listed as such. On completion
 * the id is looked up and removed, so the lists hold only ids whose completion has not been seen.
 * Arming must come before the load, or the load itself is cancelled.
 */
#include "shell/windows/webview2_navigation_guard.h"

#include <algorithm>
#include <string>
#include <vector>

#include "shell/windows/webview2_abi.h"
#include "shell/windows/webview2_host.h"

namespace tavelo::shell {
namespace {

using webview2::callCOM;
using webview2::failed;
namespace slot = webview2::slot;

}  // namespace

void turnOffExternalDrop(void* controller) {
  void* controller4 = nullptr;
  const HRESULT hr =
      callCOM(controller, slot::kQueryInterface, &webview2::iid::kController4, &controller4);
  if (failed(hr) || !controller4) return;
  // A failure here leaves drops on, which the navigation guard still answers.
  (void)callCOM(controller4, slot::kPutAllowExternalDrop, BOOL{FALSE});
  // Gives back the reference QueryInterface added. Release returns a count, not an HRESULT, hence
  // the explicit type.
  callCOM<ULONG>(controller4, slot::kRelease);
}

void armNavigation(WebViewPane& pane) {
  ++pane.armedNavigations;
}

void disarmNavigation(WebViewPane& pane) {
  // The count may already be zero, for instance after giveUpPane cleared it. Going to -1 would let
  // the next arming reach only 0, and that load would be cancelled.
  if (pane.armedNavigations > 0) --pane.armedNavigations;
}

CompletedNavigation completedNavigation(WebViewPane& pane, void* completedArguments) {
  std::uint64_t id = 0;
  if (failed(callCOM(completedArguments, slot::kCompletedGetNavigationId, &id))) {
    return CompletedNavigation::other;
  }
  // True, and forgets it, when the id is in the list.
  const auto takeFrom = [id](std::vector<std::uint64_t>& ids) {
    const auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return false;
    ids.erase(it);
    return true;
  };
  if (takeFrom(pane.ownNavigations)) return CompletedNavigation::own;
  if (takeFrom(pane.cancelledNavigations)) return CompletedNavigation::cancelled;
  return CompletedNavigation::other;
}

HRESULT STDMETHODCALLTYPE navigationStartingInvoke(ComHandler* self, std::uintptr_t /*sender*/,
                                                   std::uintptr_t arguments) {
  if (!arguments || !self->pane) return S_OK;
  WebViewPane& pane = *self->pane;
  void* args = reinterpret_cast<void*>(arguments);
  std::uint64_t id = 0;
  // A navigation whose id can't be read is still let through or cancelled, but it enters no list,
  // so its completion counts as other.
  const bool known = !failed(callCOM(args, slot::kStartingGetNavigationId, &id));
  if (pane.armedNavigations > 0 && !pane.closed) {
    --pane.armedNavigations;
    if (known) pane.ownNavigations.push_back(id);
    return S_OK;
  }
  const HRESULT hr = callCOM(args, slot::kStartingPutCancel, BOOL{TRUE});
  if (failed(hr)) {
    // The foreign page would load with the message channel: close the control instead.
    self->app->giveUpPane(pane);
    showWindowsError(
        fail(formatText("阻止 WebView2 导航失败，已关闭页面: HRESULT 0x%08x", hex(hr))));
    return S_OK;
  }
  if (known) pane.cancelledNavigations.push_back(id);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE newWindowRequestedInvoke(ComHandler* /*self*/, std::uintptr_t /*sender*/,
                                                   std::uintptr_t arguments) {
  if (!arguments) return S_OK;
  // Handled with no window supplied means that none opens.
  const HRESULT hr = callCOM(reinterpret_cast<void*>(arguments), slot::kPutHandled, BOOL{TRUE});
  if (failed(hr))
    showWindowsError(fail(formatText("阻止 WebView2 新窗口失败: HRESULT 0x%08x", hex(hr))));
  return S_OK;
}

}  // namespace tavelo::shell
