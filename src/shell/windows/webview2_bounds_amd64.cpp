#include "shell/windows/webview2_abi.h"
#include "shell/windows/webview2_host.h"

#if !defined(__x86_64__) && !defined(_M_X64)
#error "putControllerBounds is written for the x64 calling convention"
#endif

namespace tavelo::shell {

HRESULT putControllerBounds(void* controller, const RECT& bounds) {
  // put_Bounds takes a RECT by value. On x64 a 16-byte value argument travels as the address
  // of a copy that the caller owns, so the method receives a pointer in its second slot. The
  // convention also promises the callee that this copy is 16-byte aligned.
  alignas(16) RECT copy = bounds;
  return webview2::callCOM(controller, webview2::slot::kPutBounds, &copy);
}

}  // namespace tavelo::shell
