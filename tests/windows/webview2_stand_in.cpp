// Test-only stand-in for WebView2Loader.dll and the WebView2 runtime behind it. It offers the
// two loader exports and the environment, controller, web view and event-argument objects at
// the method-table slots the host calls, completes every step later through the calling
// thread's message queue as the runtime does, and writes down what the host did.
//
// Never shipped. Driven by environment variables:
//   TAVELO_STANDIN_LOG      file that receives one line per event: "<ms>\t<event>\t<detail>"
//   TAVELO_STANDIN_PAGE     file that receives the text handed to NavigateToString (UTF-8);
//                           the Nth call's text also goes to that name with ".N" appended
//   TAVELO_STANDIN_SCRIPT   page messages and events to inject once the first page has loaded,
//                           one per line (see scriptLine); a line acting in a page goes to the
//                           view the user sees, or to view N when it starts with "viewN ".
//                           Keys go where the Win32 focus is: a view's window (MoveFocus
//                           puts it there, as the runtime does) or a window of the host's
//   TAVELO_STANDIN_FAIL     "step=HRESULT,..." makes those steps fail ("null": succeed, no object);
//                           "viewN:step=..." only in the Nth web view the host creates
//   TAVELO_STANDIN_OPTIONS  "zeroBounds", "minimizeWhileLoading", "navigationFailStatus=N",
//                           "noController4" (a runtime older than ICoreWebView2Controller4)
//   TAVELO_STANDIN_BRIDGE   HOST:PORT of tests/windows/chromium_bridge.mjs: the pages go to a
//                           real browser engine there, whose page messages, navigations and
//                           new windows come back as the runtime's events (see "bridge" below)
//   TAVELO_STANDIN_EARLY_KEYS  keys typed into the main window (real key input, SendInput) when
//                           the program hands the first web view its first page, before that
//                           load completes; "\n" is Enter, "\b" Backspace, "\a" Alt alone,
//                           "\\" a backslash, anything else a character
//
// Built four ways: as WebView2Loader.dll (the loader's two exports), as a loader that lacks
// CreateCoreWebView2EnvironmentWithOptions, as a loader that imports winhttp.dll (a system
// library outside KnownDLLs that the program itself does not load, so it is found only if the
// program lets the loader's imports come from System32), and as the runtime's
// EmbeddedBrowserWebView.dll (only CreateWebViewEnvironmentWithOptionsInternal), which the
// program finds through the registry when no loader sits beside it.
// Winsock's headers must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <sddl.h>

#ifdef TAVELO_STANDIN_SYSTEM_IMPORT
#include <winhttp.h>
#endif

#include <array>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// ---- configuration and log -------------------------------------------------------------------

std::string envText(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  if (n == 0 || n >= 4096) return {};
  const int len =
      WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), out.data(), len, nullptr, nullptr);
  return out;
}

std::wstring wideOf(const std::string& utf8) {
  const int len =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(len), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), len);
  return out;
}

std::string utf8Of(const wchar_t* text, std::size_t n) {
  const int len =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), len, nullptr, nullptr);
  return out;
}

struct Step {
  bool set = false;
  bool null = false;  // succeed without an object
  HRESULT hr = S_OK;
};

struct Config {
  std::map<std::string, Step> fail;
  bool zeroBounds = false;
  bool minimizeWhileLoading = false;  // the user minimises the window before the page is in
  bool navigationFails = false;
  int navigationFailStatus = 0;
  bool noController4 = false;

  Step step(const std::string& name) const {
    auto it = fail.find(name);
    return it == fail.end() ? Step{} : it->second;
  }
};

const Config& config() {
  static const Config c = [] {
    Config out;
    std::stringstream failures(envText(L"TAVELO_STANDIN_FAIL"));
    std::string item;
    while (std::getline(failures, item, ',')) {
      const auto eq = item.find('=');
      if (eq == std::string::npos) continue;
      Step s;
      s.set = true;
      const std::string value = item.substr(eq + 1);
      if (value == "null") {
        s.null = true;
      } else {
        s.hr = static_cast<HRESULT>(std::strtoul(value.c_str(), nullptr, 0));
      }
      out.fail[item.substr(0, eq)] = s;
    }
    std::stringstream options(envText(L"TAVELO_STANDIN_OPTIONS"));
    while (std::getline(options, item, ',')) {
      if (item == "zeroBounds") out.zeroBounds = true;
      if (item == "minimizeWhileLoading") out.minimizeWhileLoading = true;
      if (item == "noController4") out.noController4 = true;
      if (item.rfind("navigationFailStatus=", 0) == 0) {
        out.navigationFails = true;
        out.navigationFailStatus = std::atoi(item.c_str() + 21);
      }
    }
    return out;
  }();
  return c;
}

double msSinceProcessStart() {
  FILETIME creation, exitTime, kernel, user, now;
  GetProcessTimes(GetCurrentProcess(), &creation, &exitTime, &kernel, &user);
  GetSystemTimePreciseAsFileTime(&now);
  auto ticks = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(ticks(now) - ticks(creation)) / 10000.0;
}

std::mutex logMutex;

void logEvent(const std::string& event, const std::string& detail = {}) {
  static const std::string path = envText(L"TAVELO_STANDIN_LOG");
  if (path.empty()) return;
  std::lock_guard<std::mutex> lock(logMutex);
  std::ofstream out(wideOf(path).c_str(), std::ios::app | std::ios::binary);
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.1f", msSinceProcessStart());
  std::string line = std::string(ms) + "\t" + event + "\t" + detail;
  for (auto& c : line) c = c == '\n' ? ' ' : c;
  out << line << "\n";
}

std::string hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
  return text;
}

std::string rectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

// ---- the asynchronous side: work queued on the thread that created the environment ------------

HWND dispatchWindow = nullptr;
HWND mainWindow = nullptr;
std::map<UINT_PTR, std::function<void()>> timers;
UINT_PTR nextTimer = 1;

LRESULT CALLBACK dispatchProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) {
    auto* work = reinterpret_cast<std::function<void()>*>(lParam);
    (*work)();
    delete work;
    return 0;
  }
  if (message == WM_TIMER) {
    KillTimer(hwnd, wParam);
    auto it = timers.find(wParam);
    if (it != timers.end()) {
      auto work = std::move(it->second);
      timers.erase(it);
      work();
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void ensureDispatchWindow() {
  if (dispatchWindow) return;
  WNDCLASSW wc{};
  wc.lpfnWndProc = dispatchProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TaveloStandInDispatch";
  RegisterClassW(&wc);
  dispatchWindow = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   wc.hInstance, nullptr);
}

void later(std::function<void()> work) {
  PostMessageW(dispatchWindow, WM_APP, 0,
               reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
}

void after(UINT ms, std::function<void()> work) {
  const UINT_PTR id = nextTimer++;
  timers[id] = std::move(work);
  SetTimer(dispatchWindow, id, ms, nullptr);
}

std::string windowTitle(HWND window) {
  wchar_t buffer[512];
  const int n = InternalGetWindowText(window, buffer, 512);
  return utf8Of(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

void logTitle(const char* when) {
  logEvent("title", std::string(when) + "\t" + windowTitle(mainWindow));
}

// ---- COM plumbing -----------------------------------------------------------------------------

using AnyMethod = void (*)();
constexpr std::size_t kSlots = 64;

struct View;

struct Object {
  const AnyMethod* lpVtbl;
  std::atomic<ULONG> ref{1};
  const char* kind;
  // Payload of the argument objects.
  std::wstring text;
  int number = 0;
  bool readable = true;
  bool isString = false;
  View* view = nullptr;  // the web view whose object or event this is
  std::uint64_t navigationId = 0;
  BOOL flag = FALSE;  // Cancel or Handled, as set by the host
};

template <std::size_t N>
HRESULT STDMETHODCALLTYPE unexpectedSlot(Object* self) {
  logEvent("unexpected", std::string(self->kind) + " slot " + std::to_string(N));
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE objectQueryInterface(Object* self, const GUID*, void** out) {
  logEvent("unexpected", std::string(self->kind) + " QueryInterface");
  if (out) *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE objectAddRef(Object* self) {
  const ULONG n = ++self->ref;
  logEvent("addRef", std::string(self->kind) + " " + std::to_string(n));
  return n;
}
ULONG STDMETHODCALLTYPE objectRelease(Object* self) {
  const ULONG n = --self->ref;
  logEvent("release", std::string(self->kind) + " " + std::to_string(n));
  return n;
}

template <class F>
AnyMethod method(F f) {
  return reinterpret_cast<AnyMethod>(f);
}

template <std::size_t... I>
std::array<AnyMethod, kSlots> unexpectedTable(std::index_sequence<I...>) {
  return {method(&unexpectedSlot<I>)...};
}

std::array<AnyMethod, kSlots> baseTable() {
  auto table = unexpectedTable(std::make_index_sequence<kSlots>());
  table[0] = method(&objectQueryInterface);
  table[1] = method(&objectAddRef);
  table[2] = method(&objectRelease);
  return table;
}

// The base table with the given slots filled in.
std::array<AnyMethod, kSlots> tableWith(
    std::initializer_list<std::pair<std::size_t, AnyMethod>> methods) {
  auto table = baseTable();
  for (const auto& [slot, m] : methods) table[slot] = m;
  return table;
}

// The host's callback objects: QueryInterface, AddRef, Release, Invoke.
HRESULT invokeHandler(void* handler, std::uintptr_t a, std::uintptr_t b) {
  using Invoke = HRESULT(STDMETHODCALLTYPE*)(void*, std::uintptr_t, std::uintptr_t);
  auto* table = *static_cast<AnyMethod**>(handler);
  return reinterpret_cast<Invoke>(table[3])(handler, a, b);
}
ULONG handlerAddRef(void* handler) {
  using AddRef = ULONG(STDMETHODCALLTYPE*)(void*);
  return reinterpret_cast<AddRef>((*static_cast<AnyMethod**>(handler))[1])(handler);
}
ULONG handlerRelease(void* handler) {
  using Release = ULONG(STDMETHODCALLTYPE*)(void*);
  return reinterpret_cast<Release>((*static_cast<AnyMethod**>(handler))[2])(handler);
}

wchar_t* taskMemCopy(const std::wstring& text) {
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = L'\0';
  return out;
}

std::wstring jsonQuoted(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) {
    if (c == L'"' || c == L'\\') {
      out.push_back(L'\\');
      out.push_back(c);
    } else if (c < 0x20) {
      wchar_t esc[8];
      std::swprintf(esc, 8, L"\\u%04x", static_cast<unsigned>(c));
      out += esc;
    } else {
      out.push_back(c);
    }
  }
  return out + L"\"";
}

// The runtime hands an HRESULT in a 64-bit register whose upper half is not defined; garbage
// there checks that the host reads only the low 32 bits.
std::uintptr_t asRegister(HRESULT code) {
  return (std::uintptr_t{0xDEADBEEF} << 32) | static_cast<std::uint32_t>(code);
}

// ---- the runtime's objects --------------------------------------------------------------------

// One controller with its web view, numbered 1, 2, ... in the order the host asked for them.
// Like the runtime, each has a child window of its own inside the parent window the host gave,
// which put_IsVisible shows or hides and put_Bounds places; which view the user sees follows
// from the plain Win32 z-order and visibility of those windows.
struct View {
  int number = 0;
  HWND window = nullptr;
  Object* controller = nullptr;
  Object* webview = nullptr;
  Object* controller4 = nullptr;
  void* navigationHandler = nullptr;
  void* processFailedHandler = nullptr;
  void* webMessageHandler = nullptr;
  void* navigationStartingHandler = nullptr;
  void* newWindowHandler = nullptr;
  void* acceleratorHandler = nullptr;  // the controller's AcceleratorKeyPressed
  RECT bounds{};
  bool closed = false;            // the host called Close
  bool gone = false;              // its browser process exited: closed, and every call on it fails
  Object* environment = nullptr;  // the environment that made it
  int pagesHanded = 0;            // NavigateToString calls of this view
  std::string pageText;           // its latest NavigateToString text, UTF-8
};

Object* environment = nullptr;  // the latest; null once its browser process has exited
int environmentsAsked = 0;      // CreateCoreWebView2EnvironmentWithOptions calls so far
std::vector<View*> views;
std::uint64_t nextNavigationId = 1;
bool pageLoadedOnce = false;
int pagesHanded = 0;         // NavigateToString calls of all views so far
int ownNavigationsDone = 0;  // the program's own navigations whose completion has been raised
int focusedView = 0;         // the view that has the keyboard, 0 for none
// Script lines to run when the view of that number next starts loading a page of the host's,
// before that navigation starts.
std::map<int, std::vector<std::string>> duringLoad;

void runScript();
void runLine(const std::string& line);
void typeEarlyKeys();
void whenEarlyKeysThrough(std::function<void()> work);
bool bridgeConnected();
void bridgeLoadPage(View* view, int page, std::function<void()> complete);
void bridgeSend(const std::vector<std::string>& fields);

std::string viewField(const View* view) {
  return "view=" + std::to_string(view ? view->number : 0);
}

// An event of one view: its detail ends with the field "view=N".
void logView(const View* view, const std::string& event, const std::string& detail = {}) {
  logEvent(event, (detail.empty() ? "" : detail + "\t") + viewField(view));
}

View* viewNumbered(int number) {
  for (View* v : views) {
    if (v->number == number) return v;
  }
  return nullptr;
}

// The view the user sees: the first visible one going down the z-order of the main window's
// children (each a view's window or a window holding one).
View* topView() {
  for (HWND child = mainWindow ? GetWindow(mainWindow, GW_CHILD) : nullptr; child;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    for (View* v : views) {
      if (v->window && IsWindowVisible(v->window) &&
          (v->window == child || IsChild(child, v->window))) {
        return v;
      }
    }
  }
  return nullptr;
}

void setFocusedView(int number, const char* why) {
  if (focusedView == number) return;
  focusedView = number;
  logEvent("focus", std::to_string(number) + "\t" + why);
  if (bridgeConnected()) bridgeSend({"focus", std::to_string(number)});
}

// "top=N focus=N shown=1:1,2:0": the view on top, the focused one, and each view's window
// visibility.
std::string viewsText() {
  const View* top = topView();
  std::string shown;
  for (const View* v : views) {
    if (!shown.empty()) shown += ",";
    shown += std::to_string(v->number) + ":" +
             std::to_string(v->window && IsWindowVisible(v->window) ? 1 : 0);
  }
  return "top=" + std::to_string(top ? top->number : 0) + "\tfocus=" + std::to_string(focusedView) +
         "\tshown=" + shown;
}

// Returns the configured failure of a step, logging it; S_OK when the step is to succeed. A
// failure named "viewN:step" applies to that view only, one named "step" to every view.
Step stepFor(const char* name, const View* view) {
  if (view) {
    const Step s = config().step("view" + std::to_string(view->number) + ":" + name);
    if (s.set) return s;
  }
  return config().step(name);
}
HRESULT injected(const char* name, const View* view = nullptr) {
  const Step s = stepFor(name, view);
  if (s.set && !s.null) {
    logEvent("inject", std::string(name) + " " + hex(s.hr) + (view ? "\t" + viewField(view) : ""));
    return s.hr;
  }
  return S_OK;
}
bool injectedNull(const char* name, const View* view = nullptr) {
  const Step s = stepFor(name, view);
  if (s.null)
    logEvent("inject", std::string(name) + " null" + (view ? "\t" + viewField(view) : ""));
  return s.null;
}

// ICoreWebView2NavigationCompletedEventArgs
HRESULT STDMETHODCALLTYPE navGetIsSuccess(Object* self, BOOL* success) {
  if (HRESULT hr = injected("isSuccess", self->view)) return hr;
  *success = self->readable ? TRUE : FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navGetWebErrorStatus(Object* self, int* status) {
  if (HRESULT hr = injected("webErrorStatus", self->view)) return hr;
  *status = self->number;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE navGetNavigationId(Object* self, std::uint64_t* id) {
  *id = self->navigationId;
  return S_OK;
}

// ICoreWebView2NavigationStartingEventArgs
HRESULT STDMETHODCALLTYPE startingGetUri(Object* self, wchar_t** uri) {
  *uri = taskMemCopy(self->text);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE startingPutCancel(Object* self, BOOL cancel) {
  logView(self->view, "putCancel", std::to_string(cancel));
  if (HRESULT hr = injected("putCancel", self->view)) return hr;
  self->flag = cancel;
  return S_OK;
}

// ICoreWebView2NewWindowRequestedEventArgs
HRESULT STDMETHODCALLTYPE newWindowPutHandled(Object* self, BOOL handled) {
  logView(self->view, "putHandled", std::to_string(handled));
  if (HRESULT hr = injected("putHandled", self->view)) return hr;
  self->flag = handled;
  return S_OK;
}

// ICoreWebView2ProcessFailedEventArgs
HRESULT STDMETHODCALLTYPE processGetKind(Object* self, int* kind) {
  if (!self->readable) return E_FAIL;
  *kind = self->number;
  return S_OK;
}

// ICoreWebView2AcceleratorKeyPressedEventArgs: `number` is the virtual key, always pressed
// without Alt (COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN).
HRESULT STDMETHODCALLTYPE keyGetKind(Object*, int* kind) {
  *kind = 0;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE keyGetVirtualKey(Object* self, UINT* key) {
  *key = static_cast<UINT>(self->number);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE keyGetHandled(Object* self, BOOL* handled) {
  *handled = self->flag;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE keyPutHandled(Object* self, BOOL handled) {
  logView(self->view, "keyPutHandled", std::to_string(handled));
  self->flag = handled;
  return S_OK;
}

// ICoreWebView2WebMessageReceivedEventArgs
HRESULT STDMETHODCALLTYPE messageAsJson(Object* self, wchar_t** out) {
  logEvent("call", "get_WebMessageAsJson");
  if (!self->readable) return E_FAIL;
  *out = taskMemCopy(self->isString ? jsonQuoted(self->text) : self->text);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE messageTryAsString(Object* self, wchar_t** out) {
  logEvent("call", "TryGetWebMessageAsString");
  if (!self->readable || !self->isString) {
    *out = nullptr;
    return E_INVALIDARG;
  }
  *out = taskMemCopy(self->text);
  return S_OK;
}

Object* newObject(const std::array<AnyMethod, kSlots>& table, const char* kind,
                  View* view = nullptr) {
  auto* o = new Object;  // lives as long as the process, like the runtime's objects here
  o->lpVtbl = table.data();
  o->kind = kind;
  o->view = view;
  return o;
}

const std::array<AnyMethod, kSlots>& navigationArgsTable() {
  static const auto t = tableWith({{3, method(&navGetIsSuccess)},
                                   {4, method(&navGetWebErrorStatus)},
                                   {5, method(&navGetNavigationId)}});
  return t;
}
const std::array<AnyMethod, kSlots>& startingArgsTable() {
  static const auto t = tableWith({{3, method(&startingGetUri)},
                                   {8, method(&startingPutCancel)},
                                   {9, method(&navGetNavigationId)}});
  return t;
}
const std::array<AnyMethod, kSlots>& newWindowArgsTable() {
  static const auto t = tableWith({{6, method(&newWindowPutHandled)}});
  return t;
}
const std::array<AnyMethod, kSlots>& processArgsTable() {
  static const auto t = tableWith({{3, method(&processGetKind)}});
  return t;
}
const std::array<AnyMethod, kSlots>& keyArgsTable() {
  static const auto t = tableWith({{3, method(&keyGetKind)},
                                   {4, method(&keyGetVirtualKey)},
                                   {7, method(&keyGetHandled)},
                                   {8, method(&keyPutHandled)}});
  return t;
}
const std::array<AnyMethod, kSlots>& messageArgsTable() {
  static const auto t = tableWith({{4, method(&messageAsJson)}, {5, method(&messageTryAsString)}});
  return t;
}

std::uintptr_t asArgument(const void* object) {
  return reinterpret_cast<std::uintptr_t>(object);
}

// ICoreWebView2
// Raises NavigationStarting and, later through the queue, NavigationCompleted, as the runtime
// does for every navigation. `own` marks the program's NavigateToString, `page` its number in
// the view; any other navigation stands for a link, a script or a drop inside the page.
bool navigate(View* view, const std::wstring& uri, bool own, int page = 0) {
  const std::uint64_t id = nextNavigationId++;
  bool cancelled = false;
  if (view->navigationStartingHandler) {
    Object* args = newObject(startingArgsTable(), "navigationStartingArgs", view);
    args->text = uri;
    args->navigationId = id;
    invokeHandler(view->navigationStartingHandler, asArgument(view->webview), asArgument(args));
    cancelled = args->flag != FALSE;
  }
  logView(view, "navigationStarting",
          std::string(own ? "own" : "foreign") + "\t" + (cancelled ? "cancelled" : "allowed") +
              "\tid=" + std::to_string(id));
  auto complete = [view, id, own, cancelled, page] {
    if (!view->navigationHandler) return;
    Object* args = newObject(navigationArgsTable(), "navigationArgs", view);
    args->navigationId = id;
    // A later NavigateToString of the same view replaced this page before it had loaded.
    const bool replaced = own && page != view->pagesHanded;
    if (cancelled || replaced) {
      args->readable = false;  // IsSuccess FALSE with OPERATION_CANCELED, as the runtime reports
      args->number = 14;
      if (replaced) {
        logView(view, "pageReplaced",
                "page " + std::to_string(page) + "\tid=" + std::to_string(id));
      }
    } else if (own) {
      args->readable = !config().navigationFails;
      args->number = config().navigationFailStatus;
    }
    logView(view, "event", "NavigationCompleted");
    invokeHandler(view->navigationHandler, asArgument(view->webview), asArgument(args));
    if (!own) {
      logView(view, "navigationCompleted", "foreign id=" + std::to_string(id));
      return;
    }
    ++ownNavigationsDone;
    logTitle("after NavigationCompleted");
    // What the host wrote by the time it has handled the completion.
    const std::string ready = envText(L"TAVELO_TEST_READY_FILE");
    if (!ready.empty()) {
      const DWORD attributes = GetFileAttributesW(wideOf(ready).c_str());
      logView(view, "readyFile",
              std::string("exists=") + (attributes != INVALID_FILE_ATTRIBUTES ? "1" : "0"));
    }
    // Runs after the messages the handler posted, so the second size check has happened.
    later([view, cancelled, replaced] {
      logTitle("settled");
      if (!pageLoadedOnce && !config().navigationFails && !cancelled && !replaced) {
        pageLoadedOnce = true;
        logView(view, "loaded", windowTitle(mainWindow));
        runScript();
      }
    });
  };
  // Keys typed into the window before the load completes reach the window first.
  std::function<void()> completeAfterKeys = [complete] { whenEarlyKeysThrough(complete); };
  // With a browser engine behind the bridge, the program's page completes once it has loaded
  // there, as in the runtime.
  if (own && !cancelled && bridgeConnected()) {
    bridgeLoadPage(view, page, std::move(completeAfterKeys));
  } else {
    later(std::move(completeAfterKeys));
  }
  return cancelled;
}

// What the runtime answers a call on an object whose browser process has exited; the call is
// also logged as unexpected, since a host that knows its web views are gone makes none.
constexpr HRESULT kDisconnected = static_cast<HRESULT>(0x80010108);  // RPC_E_DISCONNECTED
bool callOnGone(const View* view, const char* call) {
  if (!view->gone) return false;
  logEvent("unexpected",
           std::string(call) + " on a web view whose browser process exited\t" + viewField(view));
  return true;
}

// ICoreWebView2
HRESULT STDMETHODCALLTYPE webviewNavigateToString(Object* self, const wchar_t* html) {
  View* view = self->view;
  if (callOnGone(view, "NavigateToString")) return kDisconnected;
  logTitle("NavigateToString");
  const std::size_t n = html ? std::wcslen(html) : 0;
  ++pagesHanded;
  logView(view, "navigateToString",
          "units=" + std::to_string(n) + "\tpage=" + std::to_string(pagesHanded));
  const std::string pagePath = envText(L"TAVELO_STANDIN_PAGE");
  ++view->pagesHanded;
  view->pageText = utf8Of(html, n);
  if (!pagePath.empty()) {
    for (const std::string& path : {pagePath, pagePath + "." + std::to_string(pagesHanded)}) {
      std::ofstream page(wideOf(path).c_str(), std::ios::binary | std::ios::trunc);
      page << view->pageText;
    }
  }
  if (HRESULT hr = injected("navigate", view)) return hr;
  if (config().minimizeWhileLoading) ShowWindow(mainWindow, SW_MINIMIZE);
  if (view->number == 1 && view->pagesHanded == 1) typeEarlyKeys();
  // Lines a test wants run while this load is on its way, before its navigation starts.
  auto waiting = duringLoad.find(view->number);
  if (waiting != duringLoad.end()) {
    for (std::string& line : waiting->second) later([line = std::move(line)] { runLine(line); });
    duringLoad.erase(waiting);
  }
  // The runtime starts the navigation once the call has returned.
  later([view, page = view->pagesHanded] { navigate(view, L"about:blank", true, page); });
  return S_OK;
}

void bridgeRunScript(View* view, const std::string& script, std::function<void(bool)> done);

// The JSON array a script of the host's is applied to, if it ends with one: what it types.
std::string scriptSteps(const std::string& script) {
  const auto open = script.rfind("([");
  if (open == std::string::npos || script.size() < open + 3 || script.back() != ')') return {};
  return script.substr(open + 1, script.size() - open - 2);
}

HRESULT STDMETHODCALLTYPE webviewExecuteScript(Object* self, const wchar_t* script, void* handler) {
  View* view = self->view;
  if (callOnGone(view, "ExecuteScript")) return kDisconnected;
  const std::string text = script ? utf8Of(script, std::wcslen(script)) : "";
  logView(view, "executeScript", "steps=" + scriptSteps(text));
  if (HRESULT hr = injected("executeScript", view)) return hr;
  if (!handler) return E_POINTER;
  handlerAddRef(handler);
  // Completes with the step's configured failure, else with the script's own outcome.
  auto complete = [handler, view](bool ran) {
    static const std::wstring result = L"null";  // the runtime's result text for the call
    HRESULT code = injected("scriptCompleted", view);
    if (code == S_OK && !ran) code = E_FAIL;
    logView(view, "scriptCompleted", hex(code));
    invokeHandler(handler, asRegister(code), asArgument(result.c_str()));
    handlerRelease(handler);
  };
  // With a browser engine behind the bridge the script runs in the view's page there.
  if (bridgeConnected()) {
    bridgeRunScript(view, text, std::move(complete));
  } else {
    later([complete = std::move(complete)] { complete(true); });
  }
  return S_OK;
}

template <void* View::*Slot>
const char* registrationName() {
  if constexpr (Slot == &View::navigationHandler) return "addNavigationCompleted";
  if constexpr (Slot == &View::processFailedHandler) return "addProcessFailed";
  if constexpr (Slot == &View::webMessageHandler) return "addWebMessageReceived";
  if constexpr (Slot == &View::navigationStartingHandler) return "addNavigationStarting";
  return "addNewWindowRequested";
}

template <void* View::*Slot>
HRESULT STDMETHODCALLTYPE webviewAddHandler(Object* self, void* handler, std::int64_t* token) {
  const char* name = registrationName<Slot>();
  logTitle(name);
  logView(self->view, "register", name);
  if (HRESULT hr = injected(name, self->view)) return hr;
  if (!handler || !token) return E_POINTER;
  handlerAddRef(handler);
  self->view->*Slot = handler;
  *token = reinterpret_cast<std::intptr_t>(&(self->view->*Slot));
  return S_OK;
}

const std::array<AnyMethod, kSlots>& webviewTable() {
  static const auto t =
      tableWith({{6, method(&webviewNavigateToString)},
                 {7, method(&webviewAddHandler<&View::navigationStartingHandler>)},
                 {44, method(&webviewAddHandler<&View::newWindowHandler>)},
                 {15, method(&webviewAddHandler<&View::navigationHandler>)},
                 {25, method(&webviewAddHandler<&View::processFailedHandler>)},
                 {29, method(&webviewExecuteScript)},
                 {34, method(&webviewAddHandler<&View::webMessageHandler>)}});
  return t;
}

// ICoreWebView2Controller
HRESULT STDMETHODCALLTYPE controllerPutIsVisible(Object* self, BOOL visible) {
  View* view = self->view;
  if (callOnGone(view, "put_IsVisible")) return kDisconnected;
  logTitle("put_IsVisible");
  logView(view, "putIsVisible", std::to_string(visible));
  if (HRESULT hr = injected("putIsVisible", view)) return hr;
  ShowWindow(view->window, visible ? SW_SHOWNA : SW_HIDE);
  // A hidden web view takes no keys.
  if (!visible && focusedView == view->number) setFocusedView(0, "hidden");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controllerGetBounds(Object* self, RECT* out) {
  if (HRESULT hr = injected("getBounds", self->view)) return hr;
  *out = config().zeroBounds ? RECT{} : self->view->bounds;
  logView(self->view, "getBounds", rectText(*out));
  return S_OK;
}
// The published method takes the RECT by value.
HRESULT STDMETHODCALLTYPE controllerPutBounds(Object* self, RECT value) {
  if (callOnGone(self->view, "put_Bounds")) return kDisconnected;
  logView(self->view, "putBounds", rectText(value));
  if (HRESULT hr = injected("putBounds", self->view)) return hr;
  self->view->bounds = value;
  MoveWindow(self->view->window, value.left, value.top, value.right - value.left,
             value.bottom - value.top, FALSE);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controllerMoveFocus(Object* self, int reason) {
  View* view = self->view;
  if (callOnGone(view, "MoveFocus")) return kDisconnected;
  const bool shown = IsWindowVisible(view->window) != FALSE;
  logView(view, "moveFocus",
          "reason=" + std::to_string(reason) + "\tshown=" + std::to_string(shown ? 1 : 0));
  if (HRESULT hr = injected("moveFocus", view)) return hr;
  if (shown) {
    setFocusedView(view->number, "MoveFocus");
    // The runtime's own window takes the Win32 focus, while the window is the active one.
    if (GetActiveWindow() == mainWindow) SetFocus(view->window);
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controllerAddAcceleratorKeyPressed(Object* self, void* handler,
                                                             std::int64_t* token) {
  logView(self->view, "register", "addAcceleratorKeyPressed");
  if (HRESULT hr = injected("addAcceleratorKeyPressed", self->view)) return hr;
  if (!handler || !token) return E_POINTER;
  handlerAddRef(handler);
  self->view->acceleratorHandler = handler;
  *token = reinterpret_cast<std::intptr_t>(&self->view->acceleratorHandler);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controllerGetCoreWebView2(Object* self, void** out) {
  logTitle("get_CoreWebView2");
  View* view = self->view;
  if (HRESULT hr = injected("getCoreWebView2", view)) return hr;
  if (injectedNull("getCoreWebView2", view)) {
    *out = nullptr;
    return S_OK;
  }
  if (!view->webview) view->webview = newObject(webviewTable(), "webview", view);
  *out = view->webview;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controllerParentMoved(Object* self) {
  logView(self->view, "parentMoved");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controllerClose(Object* self) {
  logView(self->view, "controllerClose");
  View* view = self->view;
  view->closed = true;
  if (view->window) ShowWindow(view->window, SW_HIDE);
  // A closed web view raises no more events.
  view->navigationHandler = view->processFailedHandler = view->webMessageHandler = nullptr;
  view->navigationStartingHandler = view->newWindowHandler = nullptr;
  view->acceleratorHandler = nullptr;
  if (focusedView == view->number) setFocusedView(0, "closed");
  return S_OK;
}

// ICoreWebView2Controller4, a separate object as a tear-off would be.
HRESULT STDMETHODCALLTYPE controller4PutAllowExternalDrop(Object* self, BOOL allow) {
  logView(self->view, "putAllowExternalDrop", std::to_string(allow));
  return S_OK;
}
const std::array<AnyMethod, kSlots>& controller4Table() {
  static const auto t =
      tableWith({{24, method(&controllerClose)}, {37, method(&controller4PutAllowExternalDrop)}});
  return t;
}

constexpr GUID kController4Iid = {
    0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};

HRESULT STDMETHODCALLTYPE controllerQueryInterface(Object* self, const GUID* iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const bool asks4 = iid && IsEqualGUID(*iid, kController4Iid);
  logEvent("queryInterface", std::string(self->kind) + (asks4 ? " Controller4" : " other"));
  if (!asks4 || config().noController4) return E_NOINTERFACE;
  View* view = self->view;
  if (!view->controller4) view->controller4 = newObject(controller4Table(), "controller4", view);
  ++view->controller4->ref;
  logEvent("addRef", "controller4 " + std::to_string(view->controller4->ref.load()));
  *out = view->controller4;
  return S_OK;
}

const std::array<AnyMethod, kSlots>& controllerTable() {
  static const auto t = tableWith({{0, method(&controllerQueryInterface)},
                                   {24, method(&controllerClose)},
                                   {4, method(&controllerPutIsVisible)},
                                   {5, method(&controllerGetBounds)},
                                   {6, method(&controllerPutBounds)},
                                   {12, method(&controllerMoveFocus)},
                                   {19, method(&controllerAddAcceleratorKeyPressed)},
                                   {23, method(&controllerParentMoved)},
                                   {25, method(&controllerGetCoreWebView2)}});
  return t;
}

std::string focusOwner(HWND focus);

View* viewOfWindow(HWND window) {
  for (View* v : views) {
    if (v->window && window && (v->window == window || IsChild(v->window, window))) return v;
  }
  return nullptr;
}

// Writes down each time a view's window gains or loses the Win32 focus, and to whom.
LRESULT CALLBACK viewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETFOCUS) logView(viewOfWindow(window), "viewFocus", "got");
  if (message == WM_KILLFOCUS) {
    logView(viewOfWindow(window), "viewFocus",
            "lost\tto=" + focusOwner(reinterpret_cast<HWND>(wParam)));
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The window of a view: a plain child of the parent the host gave, hidden until put_IsVisible.
HWND newViewWindow(HWND parent) {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = viewWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TaveloStandInWebView";
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExW(0, L"TaveloStandInWebView", L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                         parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// ICoreWebView2Environment
HRESULT STDMETHODCALLTYPE environmentCreateController(Object* self, HWND parent, void* handler) {
  if (self != environment) {
    logEvent("unexpected",
             "CreateCoreWebView2Controller on an environment whose browser "
             "process exited");
    return kDisconnected;
  }
  mainWindow = GetAncestor(parent, GA_ROOT);
  logTitle("CreateCoreWebView2Controller");
  RECT outer{};
  GetWindowRect(mainWindow, &outer);
  const int number = static_cast<int>(views.size()) + 1;
  logEvent("windowSize", std::to_string(outer.right - outer.left) + "x" +
                             std::to_string(outer.bottom - outer.top) +
                             "\tparent=" + (parent == mainWindow ? "main" : "child") +
                             "\tview=" + std::to_string(number));
  // The window procedure has had its WM_SETICON calls, if any, by now.
  logEvent(
      "icon",
      "class=" + std::to_string(GetClassLongPtrW(mainWindow, GCLP_HICON) != 0) +
          "\tclassSmall=" + std::to_string(GetClassLongPtrW(mainWindow, GCLP_HICONSM) != 0) +
          "\tbig=" + std::to_string(SendMessageW(mainWindow, WM_GETICON, ICON_BIG, 0) != 0) +
          "\tsmall=" + std::to_string(SendMessageW(mainWindow, WM_GETICON, ICON_SMALL, 0) != 0));
  auto* view = new View;  // lives as long as the process
  view->number = number;
  view->environment = self;
  views.push_back(view);
  if (HRESULT hr = injected("createController", view)) return hr;
  handlerAddRef(handler);
  later([handler, view, parent] {
    HRESULT code = injected("controllerCompleted", view);
    Object* created = nullptr;
    if (code == S_OK && !injectedNull("controllerCompleted", view)) {
      view->window = newViewWindow(parent);
      view->controller = newObject(controllerTable(), "controller", view);
      created = view->controller;
    }
    invokeHandler(handler, asRegister(code), asArgument(created));
    handlerRelease(handler);
  });
  return S_OK;
}

const std::array<AnyMethod, kSlots>& environmentTable() {
  static const auto t = tableWith({{3, method(&environmentCreateController)}});
  return t;
}

// ---- scripted page messages -------------------------------------------------------------------

std::vector<std::string> scriptLines;
std::size_t scriptAt = 0;

// Probe threads still sending; "waitProbes" holds the script until none is.
std::atomic<int> probesRunning{0};

void probeMainThread(int count, int intervalMs) {
  const HWND target = mainWindow;
  ++probesRunning;
  std::thread([=] {
    double worst = 0;
    for (int i = 0; i < count; ++i) {
      LARGE_INTEGER f, a, b;
      QueryPerformanceFrequency(&f);
      QueryPerformanceCounter(&a);
      DWORD_PTR result = 0;
      SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &result);
      QueryPerformanceCounter(&b);
      const double ms =
          static_cast<double>(b.QuadPart - a.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
      worst = ms > worst ? ms : worst;
      char text[64];
      std::snprintf(text, sizeof text, "%.3f", ms);
      logEvent("probe", text);
      Sleep(static_cast<DWORD>(intervalMs));
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", worst);
    logEvent("probeWorst", text);
    --probesRunning;
  }).detach();
}

void deliverMessage(View* view, const std::string& kind, const std::string& payload) {
  Object* args = newObject(messageArgsTable(), "webMessageArgs", view);
  args->text = wideOf(payload);
  args->isString = kind == "string";
  args->readable = kind != "unreadable";
  logView(view, "message", kind + " " + payload);
  if (view->webMessageHandler) {
    invokeHandler(view->webMessageHandler, asArgument(view->webview), asArgument(args));
  }
  logView(view, "messageHandled", kind);
}

// Raises NewWindowRequested; returns whether the host marked it handled.
bool requestNewWindow(View* view, const std::string& uri) {
  Object* args = newObject(newWindowArgsTable(), "newWindowArgs", view);
  args->text = wideOf(uri);
  if (view->newWindowHandler) {
    invokeHandler(view->newWindowHandler, asArgument(view->webview), asArgument(args));
  }
  logView(view, "newWindowRequested", uri + "\thandled=" + std::to_string(args->flag));
  return args->flag != FALSE;
}

// The window's system menu, one event per item: its id (-1 for a separator) and its text.
void logSystemMenu() {
  HMENU menu = GetSystemMenu(mainWindow, FALSE);
  const int count = menu ? GetMenuItemCount(menu) : -1;
  logEvent("systemMenu", "items=" + std::to_string(count));
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    const int n = GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    const bool separator = (state & MF_SEPARATOR) != 0;
    const int id = separator ? -1 : static_cast<int>(GetMenuItemID(menu, i));
    logEvent("systemMenuItem",
             std::to_string(id) + "\t" + (separator ? "separator" : utf8Of(text, n > 0 ? n : 0)));
  }
}

int systemMenuItemId(const std::string& text) {
  HMENU menu = GetSystemMenu(mainWindow, FALSE);
  const int count = menu ? GetMenuItemCount(menu) : 0;
  for (int i = 0; i < count; ++i) {
    wchar_t item[256] = {};
    const int n = GetMenuStringW(menu, static_cast<UINT>(i), item, 256, MF_BYPOSITION);
    if (n > 0 && utf8Of(item, n) == text) return static_cast<int>(GetMenuItemID(menu, i));
  }
  return -1;
}

// The item is found by its text, as a user finds it; its id goes to the window as the system
// sends it when the item is chosen.
void chooseSystemMenuItem(const std::string& text) {
  const int id = systemMenuItemId(text);
  logEvent("sysCommand", text + "\tid=" + std::to_string(id));
  if (id >= 0) SendMessageW(mainWindow, WM_SYSCOMMAND, static_cast<WPARAM>(id), 0);
}

// Makes window the active one, as the user's switch to it does; says whether it became so.
const char* activate(HWND window) {
  SetForegroundWindow(window);
  SetActiveWindow(window);
  return GetActiveWindow() == window ? "active" : "not active";
}

// The user switches to another program's window, which takes the activation and with it the
// keyboard from every web view; "back" switches to the main window again, as Alt+Tab does.
void switchToAnotherProgram() {
  static HWND other = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TaveloStandInOtherProgram";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"another program", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                           100, nullptr, nullptr, wc.hInstance, nullptr);
  }();
  ShowWindow(other, SW_SHOW);
  const char* became = activate(other);
  setFocusedView(0, "another program");
  logEvent("elsewhere", became);
}

// The system command a key passed on to the main window becomes, posted so that the window's
// own loop handles it: Windows turns Alt pressed and released alone into SC_KEYMENU without a
// character, and Alt+Space into SC_KEYMENU with the space.
void postKeyMenu(const std::string& keys) {
  PostMessageW(mainWindow, WM_SYSCOMMAND, SC_KEYMENU, keys == "alt+space" ? L' ' : 0);
  logEvent("keyMenu", keys);
}

// Whether the window's thread is in menu mode, where the next key typed picks a menu item
// rather than reaching the page; ends it, so the run goes on.
void logMenuMode() {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  const bool inMenu =
      GetGUIThreadInfo(GetCurrentThreadId(), &info) && (info.flags & GUI_INMENUMODE) != 0;
  logEvent("menuMode", inMenu ? "1" : "0");
  if (inMenu) EndMenu();
}

void switchBack() {
  logEvent("back", activate(mainWindow));
}

// ---- the process's end --------------------------------------------------------------------------

// "holdExit PATH": once the window is gone and the process ends, its end waits (in this
// library's detach, after every window of the program has been destroyed and before the
// system closes its handles) until another process holds the program's window record, or
// until PATH exists. A later start then meets the program at the very end of its shutdown.
std::wstring holdExitFile;
std::wstring windowRecordName;

// The program's shared window record, as the program names it for the user.
std::wstring windowRecordNameOfUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::vector<std::byte> buffer(512);
  DWORD size = 0;
  const bool read = GetTokenInformation(token, TokenUser, buffer.data(),
                                        static_cast<DWORD>(buffer.size()), &size);
  CloseHandle(token);
  wchar_t* sid = nullptr;
  if (!read ||
      !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    return {};
  }
  std::wstring name = L"Local\\TaveloKeyboard-" + std::wstring(sid) + L"-Window";
  LocalFree(sid);
  return name;
}

// The process that holds the record: the low 32 bits of its second 8 bytes; 0 for none.
DWORD windowRecordHolder() {
  const HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, windowRecordName.c_str());
  if (!mapping) return 0;
  DWORD holder = 0;
  if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 16)) {
    std::uint64_t field = 0;
    std::memcpy(&field, static_cast<const char*>(view) + 8, sizeof field);
    holder = static_cast<DWORD>(field & 0xFFFFFFFFu);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return holder;
}

void holdExitAsked(const std::string& path) {
  holdExitFile = wideOf(path);
  windowRecordName = windowRecordNameOfUser();
  logEvent("holdExit", windowRecordName.empty() ? "no record name" : "armed");
}

// Only system calls: every other thread of the process has ended already.
void holdExitIfAsked() {
  if (holdExitFile.empty()) return;
  logEvent("exitHeld", "window=" + std::to_string(IsWindow(mainWindow) ? 1 : 0));
  const char* reason = "guard";
  for (const ULONGLONG deadline = GetTickCount64() + 240000; GetTickCount64() < deadline;
       Sleep(5)) {
    const DWORD holder = windowRecordHolder();
    if (holder != 0 && holder != GetCurrentProcessId()) {
      reason = "takenOver";
      break;
    }
    if (GetFileAttributesW(holdExitFile.c_str()) != INVALID_FILE_ATTRIBUTES) {
      reason = "file";
      break;
    }
  }
  logEvent("exitReleased", reason);
}

// "closeOnActivate [underway]": the user closes the window just as a later start asks it
// forward. The close is posted, and the window's thread then reads nothing else until the later
// start's message has come: sent (seen on its way to the window by a hook, which lets it run)
// or posted (left in the queue behind the close). Then the close is handled. With "underway"
// the close is handled at once and the wait comes within it, as the window is being destroyed,
// taking in sent messages only, as a shutdown that waits on another thread or process does.
UINT activateMessageOfProgram() {
  static const UINT message = RegisterWindowMessageW(L"TaveloKeyboard.Activate");
  return message;
}
bool activateSent = false;
bool waitWithinDestroy = false;

const char* waitForActivate(bool sentOnly) {
  for (const ULONGLONG deadline = GetTickCount64() + 120000; GetTickCount64() < deadline;
       Sleep(5)) {
    MSG m{};
    // Runs a message sent from another thread, and finds a posted one without taking it.
    const UINT activate = activateMessageOfProgram();
    if (sentOnly) {
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    } else if (PeekMessageW(&m, mainWindow, activate, activate, PM_NOREMOVE)) {
      return "posted";
    }
    if (activateSent) return "sent";
  }
  return "guard";
}

LRESULT CALLBACK seeActivate(int code, WPARAM wParam, LPARAM lParam) {
  const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && call->hwnd == mainWindow) {
    if (call->message == activateMessageOfProgram()) activateSent = true;
    if (call->message == WM_DESTROY && waitWithinDestroy) {
      waitWithinDestroy = false;
      logEvent("closeOnActivate", waitForActivate(true));
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void closeOnActivate(const std::string& rest) {
  SetWindowsHookExW(WH_CALLWNDPROC, seeActivate, nullptr, GetCurrentThreadId());
  PostMessageW(mainWindow, WM_CLOSE, 0, 0);
  logEvent("closeOnActivate", "waiting");
  if (rest == "underway") {
    waitWithinDestroy = true;
    return;
  }
  logEvent("closeOnActivate", waitForActivate(false));
}

// The visible main windows of the program on the screen, of any process.
void logMainWindows() {
  int visible = 0;
  int own = 0;
  for (HWND w = nullptr;
       (w = FindWindowExW(nullptr, w, L"TaveloKeyboardWebViewWindow", nullptr)) != nullptr;) {
    if (!IsWindowVisible(w)) continue;
    ++visible;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == GetCurrentProcessId()) ++own;
  }
  logEvent("mainWindows", "visible=" + std::to_string(visible) + "\town=" + std::to_string(own));
}

// ---- keys typed before the first page has loaded ----------------------------------------------

bool earlyKeysPending = false;  // typed, and not yet through the window's message queue

// The user types TAVELO_STANDIN_EARLY_KEYS into the window as real key input: each character a
// key of its own (as an input method's committed text arrives), Enter, Backspace and Alt as
// those keys, all to the window that has the keyboard.
void typeEarlyKeys() {
  const std::wstring keys = wideOf(envText(L"TAVELO_STANDIN_EARLY_KEYS"));
  if (keys.empty()) return;
  std::vector<INPUT> inputs;
  const auto press = [&](WORD vk, wchar_t unit) {
    for (const DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = vk;
      input.ki.wScan = unit;
      input.ki.dwFlags = up | (vk == 0 ? DWORD{KEYEVENTF_UNICODE} : DWORD{0});
      inputs.push_back(input);
    }
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const wchar_t c = keys[i];
    const wchar_t next = i + 1 < keys.size() ? keys[i + 1] : L'\0';
    if (c == L'\\' && next == L'n') {
      press(VK_RETURN, 0);
    } else if (c == L'\\' && next == L'b') {
      press(VK_BACK, 0);
    } else if (c == L'\\' && next == L'a') {
      press(VK_MENU, 0);
    } else if (c == L'\\' && next == L'\\') {
      press(0, L'\\');
    } else {
      press(0, c);
      continue;
    }
    ++i;
  }
  const HWND focus = GetFocus();
  const HWND foreground = GetForegroundWindow();
  const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  logEvent("earlyKeys", "sent=" + std::to_string(sent) + "/" + std::to_string(inputs.size()) +
                            "\tfocus=" + focusOwner(focus) +
                            "\tforeground=" + (foreground == mainWindow ? "main" : "other"));
  // A timer comes only once no input and no posted message waits: by then the window has had
  // every key and the characters its loop made of them.
  earlyKeysPending = true;
  after(1, [] {
    earlyKeysPending = false;
    logEvent("earlyKeysThrough");
  });
}

void whenEarlyKeysThrough(std::function<void()> work) {
  if (!earlyKeysPending) {
    work();
    return;
  }
  after(20, [work = std::move(work)] { whenEarlyKeysThrough(work); });
}

// ---- the host's notice strip and keys ----------------------------------------------------------

std::string classOf(HWND window) {
  wchar_t name[64] = {};
  const int n = GetClassNameW(window, name, 64);
  return utf8Of(name, static_cast<std::size_t>(n > 0 ? n : 0));
}

// Through WM_GETTEXT, as assistive technology reads it: an edit control keeps its text itself.
std::string textOf(HWND window) {
  wchar_t buffer[4096];
  const int n = GetWindowTextW(window, buffer, 4096);
  return utf8Of(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

// Line breaks, tabs and backslashes as \n, \r, \t and \\, so that a text stays one field.
std::string fieldText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

HWND noticeWindow() {
  return mainWindow ? FindWindowExW(mainWindow, nullptr, L"TaveloKeyboardNotice", nullptr)
                    : nullptr;
}

bool noticeShown() {
  const HWND strip = noticeWindow();
  return strip && IsWindowVisible(strip);
}

// The strip's visible controls in order, each as (class, text).
std::vector<std::pair<std::string, std::string>> noticeControls() {
  std::vector<std::pair<std::string, std::string>> out;
  const HWND strip = noticeWindow();
  for (HWND c = strip ? GetWindow(strip, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (IsWindowVisible(c)) out.emplace_back(classOf(c), textOf(c));
  }
  return out;
}

HWND noticeControl(const char* className) {
  const HWND strip = noticeWindow();
  for (HWND c = strip ? GetWindow(strip, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (classOf(c) == className) return c;
  }
  return nullptr;
}

// A window's rectangle in the main window's client coordinates.
std::string clientRectText(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  MapWindowPoints(nullptr, mainWindow, reinterpret_cast<POINT*>(&r), 2);
  return rectText(r);
}

// "shown=1 strip=L,T,R,B Static=TEXT Edit=TEXT ... view1=L,T,R,B client=W,H window=W,H
// editBox=L,T,R,B editScroll=0|1 editLines=N": the strip, its visible controls in order, where
// each visible view's window lies, the window's inner and outer size, and the technical lines'
// box.
void logNotice() {
  const HWND strip = noticeWindow();
  std::string detail = std::string("shown=") + (noticeShown() ? "1" : "0");
  if (strip) detail += "\tstrip=" + clientRectText(strip);
  for (const auto& [name, text] : noticeControls()) detail += "\t" + name + "=" + fieldText(text);
  for (const View* v : views) {
    if (v->window && IsWindowVisible(v->window)) {
      detail += "\tview" + std::to_string(v->number) + "=" + clientRectText(v->window);
    }
  }
  RECT client{};
  GetClientRect(mainWindow, &client);
  detail += "\tclient=" + std::to_string(client.right) + "," + std::to_string(client.bottom);
  RECT outer{};
  GetWindowRect(mainWindow, &outer);
  detail += "\twindow=" + std::to_string(outer.right - outer.left) + "," +
            std::to_string(outer.bottom - outer.top);
  // The technical lines' box: where it lies, whether it scrolls, and its lines in all.
  if (const HWND edit = noticeControl("Edit"); edit && IsWindowVisible(edit)) {
    detail += "\teditBox=" + clientRectText(edit) + "\teditScroll=" +
              std::to_string((GetWindowLongW(edit, GWL_STYLE) & WS_VSCROLL) ? 1 : 0) +
              "\teditLines=" + std::to_string(SendMessageW(edit, EM_GETLINECOUNT, 0, 0));
  }
  logEvent("notice", detail);
}

// Who holds the Win32 focus: "view1", "notice:Button", "main", "none" or "other:CLASS".
std::string focusOwner(HWND focus) {
  if (!focus) return "none";
  if (const View* v = viewOfWindow(focus)) return "view" + std::to_string(v->number);
  const HWND strip = noticeWindow();
  if (strip && (focus == strip || IsChild(strip, focus))) return "notice:" + classOf(focus);
  if (focus == mainWindow) return "main";
  return "other:" + classOf(focus);
}

UINT virtualKey(const std::string& name) {
  if (name == "F6") return VK_F6;
  if (name == "Escape") return VK_ESCAPE;
  if (name == "Return") return VK_RETURN;
  if (name == "Space") return VK_SPACE;
  if (name == "Tab") return VK_TAB;
  return name.size() == 1 ? static_cast<UINT>(std::toupper(static_cast<unsigned char>(name[0])))
                          : 0;
}

// Shift held down or let go for the thread's key state, which GetKeyState reads.
void holdShift(bool down) {
  BYTE keys[256];
  if (!GetKeyboardState(keys)) return;
  keys[VK_SHIFT] = keys[VK_LSHIFT] = down ? 0x80 : 0;
  SetKeyboardState(keys);
}

// A key pressed where the keyboard is ("Shift+NAME" with Shift held). In a web view the runtime
// first offers a key that types no character to the host's AcceleratorKeyPressed, and the page
// gets it unless the host handled it; any other window of the process gets its key messages
// through the host's loop.
void pressKey(const std::string& name) {
  const bool shift = name.rfind("Shift+", 0) == 0;
  const UINT key = virtualKey(shift ? name.substr(6) : name);
  const HWND focus = GetFocus();
  if (View* view = viewOfWindow(focus)) {
    const bool accelerator =
        (key >= VK_F1 && key <= VK_F24) || key == VK_ESCAPE || key == VK_RETURN || key == VK_TAB;
    if (accelerator && view->acceleratorHandler) {
      Object* args = newObject(keyArgsTable(), "acceleratorKeyArgs", view);
      args->number = static_cast<int>(key);
      invokeHandler(view->acceleratorHandler, asArgument(view->controller), asArgument(args));
      if (args->flag) {
        logView(view, "key", name + "\thandled");
        return;
      }
    }
    logView(view, "key", name + "\tpage");
    return;
  }
  logEvent("key", name + "\t" + focusOwner(focus));
  if (focus) {
    // Shift stays down until the key's messages, queued before the release, have been handled.
    if (shift) holdShift(true);
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    PostMessageW(focus, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
    if (shift) later([] { holdShift(false); });
  }
}

// "stripRows height=H left=ROWS right=ROWS": the strip's colour down a column in its left and
// right margins, where none of its controls lies, one letter a row from the top: "b" its
// background, "s" its shadow line, "o" anything else. What is waiting to be painted is painted
// first, and nothing more: a part the strip failed to paint again shows as it was left.
void logStripRows() {
  const HWND strip = noticeWindow();
  if (!strip || !IsWindowVisible(strip)) {
    logEvent("stripRows", "none");
    return;
  }
  RedrawWindow(mainWindow, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT client{};
  GetClientRect(strip, &client);
  HDC dc = GetDC(strip);
  const COLORREF background = GetSysColor(COLOR_INFOBK);
  const COLORREF shadow = GetSysColor(COLOR_3DSHADOW);
  const auto column = [&](int x) {
    std::string rows;
    for (int y = 0; y < client.bottom; ++y) {
      const COLORREF c = GetPixel(dc, x, y);
      rows += c == background ? 'b' : c == shadow ? 's' : 'o';
    }
    return rows;
  };
  const std::string left = column(2);
  const std::string right = column(client.right - 3);
  ReleaseDC(strip, dc);
  logEvent("stripRows",
           "height=" + std::to_string(client.bottom) + "\tleft=" + left + "\tright=" + right);
}

// ProcessFailed of one view, with that kind (or an unreadable one).
void raiseProcessFailed(View* view, int kind, bool readable) {
  Object* args = newObject(processArgsTable(), "processFailedArgs", view);
  args->number = kind;
  args->readable = readable;
  logView(view, "event", "ProcessFailed " + (readable ? std::to_string(kind) : "unreadable"));
  if (view->processFailedHandler) {
    invokeHandler(view->processFailedHandler, asArgument(view->webview), asArgument(args));
  }
}

// The browser process of the current environment exits: each of its web views that the host has
// not closed raises ProcessFailed with BROWSER_PROCESS_EXITED, and then they and the environment
// are gone (closed, their windows hidden, no more events). A new environment can be made.
void browserProcessExited() {
  Object* dying = environment;
  logEvent("browserExited", "views=" + std::to_string(views.size()));
  std::vector<View*> affected;
  for (View* v : views) {
    if (v->environment == dying && !v->closed && !v->gone) affected.push_back(v);
  }
  for (View* v : affected) raiseProcessFailed(v, 0, true);
  for (View* v : affected) {
    v->gone = v->closed = true;
    if (v->window && IsWindow(v->window)) ShowWindow(v->window, SW_HIDE);
    v->navigationHandler = v->processFailedHandler = v->webMessageHandler = nullptr;
    v->navigationStartingHandler = v->newWindowHandler = nullptr;
    v->acceleratorHandler = nullptr;
    if (focusedView == v->number) setFocusedView(0, "browser exited");
  }
  if (environment == dying) environment = nullptr;
}

// The whole lines in the file at that Windows path; 0 when it cannot be read.
int linesIn(const std::string& path) {
  std::ifstream in(wideOf(path).c_str(), std::ios::binary);
  int lines = 0;
  for (char c; in.get(c);) lines += c == '\n' ? 1 : 0;
  return lines;
}

enum class LineResult { next, pause, again };

// One script line. A line that acts in a page goes to the view the user sees, or to view N
// when it starts with "viewN ".
LineResult scriptLine(const std::string& line) {
  std::string verb = line.substr(0, line.find(' '));
  std::string rest = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
  View* target = nullptr;
  const bool numbered = verb.size() > 4 && verb.rfind("view", 0) == 0 &&
                        verb.find_first_not_of("0123456789", 4) == std::string::npos;
  if (numbered) {
    target = viewNumbered(std::atoi(verb.c_str() + 4));
    verb = rest.substr(0, rest.find(' '));
    rest = rest.size() > verb.size() ? rest.substr(verb.size() + 1) : "";
    if (!target) {
      logEvent("unexpected", "no view for script line " + line);
      return LineResult::next;
    }
  }
  if (!target) target = topView();
  if (!target && !views.empty()) target = views.front();
  const bool inPage = verb == "string" || verb == "json" || verb == "unreadable" ||
                      verb == "navigate" || verb == "newWindow" || verb == "processFailed" ||
                      verb == "processFailedUnreadable" || verb == "nullArgs";
  if (inPage && !target) {
    logEvent("unexpected", "no view for script line " + line);
    return LineResult::next;
  }
  if (verb == "string" || verb == "json" || verb == "unreadable") {
    deliverMessage(target, verb, rest);
  } else if (verb == "navigate") {
    navigate(target, wideOf(rest), false);
  } else if (verb == "newWindow") {
    requestNewWindow(target, rest);
  } else if (verb == "waitPosted") {
    // Until the window's thread has handled every message posted to it before this line: one
    // thread's posted messages leave its queue in order, so the script goes on from one posted
    // behind them (inside a modal loop, such as a menu's, that one of them entered).
    later(runScript);
    return LineResult::pause;
  } else if (verb == "processFailed" && std::atoi(rest.c_str()) == 0) {
    browserProcessExited();
  } else if (verb == "processFailed" || verb == "processFailedUnreadable") {
    raiseProcessFailed(target, std::atoi(rest.c_str()), verb == "processFailed");
  } else if (verb == "nullArgs") {
    for (void* h :
         {target->navigationHandler, target->processFailedHandler, target->webMessageHandler}) {
      if (h) invokeHandler(h, asArgument(target->webview), 0);
    }
    logEvent("nullArgsHandled");
  } else if (verb == "probe") {
    int count = 1, interval = 100;
    std::sscanf(rest.c_str(), "%d %d", &count, &interval);
    probeMainThread(count, interval);
  } else if (verb == "title") {
    logTitle("script");
  } else if (verb == "views") {
    logEvent("views", viewsText());
  } else if (verb == "systemMenu") {
    logSystemMenu();
  } else if (verb == "sysCommand") {
    chooseSystemMenuItem(rest);
  } else if (verb == "elsewhere") {
    switchToAnotherProgram();
  } else if (verb == "back") {
    switchBack();
  } else if (verb == "keyMenu") {
    postKeyMenu(rest);
  } else if (verb == "menuMode") {
    logMenuMode();
  } else if (verb == "minimize") {
    // The user minimises the window to the task bar.
    ShowWindow(mainWindow, SW_MINIMIZE);
    logEvent("minimized", "iconic=" + std::to_string(IsIconic(mainWindow) ? 1 : 0));
  } else if (verb == "restore") {
    // The user brings the minimised window back from the task bar.
    ShowWindow(mainWindow, SW_RESTORE);
    logEvent("restored", "iconic=" + std::to_string(IsIconic(mainWindow) ? 1 : 0));
  } else if (verb == "windowState") {
    // Whether the window is minimised, and which window is active and in the foreground.
    const auto which = [](HWND w) { return w == mainWindow ? "main" : w ? "other" : "none"; };
    logEvent("windowState", "iconic=" + std::to_string(IsIconic(mainWindow) ? 1 : 0) +
                                "\tactive=" + which(GetActiveWindow()) +
                                "\tforeground=" + which(GetForegroundWindow()));
  } else if (verb == "moveWindow") {
    // The user drags the window by 10 pixels each way.
    RECT r{};
    GetWindowRect(mainWindow, &r);
    SetWindowPos(mainWindow, nullptr, r.left + 10, r.top + 10, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    logEvent("moved");
  } else if (verb == "duringLoad") {
    // "duringLoad N LINE": LINE runs when view N next starts loading a page of the host's.
    const auto space = rest.find(' ');
    duringLoad[std::atoi(rest.c_str())].push_back(
        space == std::string::npos ? "" : rest.substr(space + 1));
  } else if (verb == "waitClosed") {
    // Until the host has closed view N.
    const View* view = viewNumbered(std::atoi(rest.c_str()));
    if (!view || !view->closed) return LineResult::again;
  } else if (verb == "waitTitle") {
    // Until the main window's title reads exactly the rest of the line.
    if (windowTitle(mainWindow) != rest) return LineResult::again;
    logTitle("waitTitle");
  } else if (verb == "waitFile") {
    // Until the file (a Windows path) exists: the test changes something outside meanwhile.
    if (GetFileAttributesW(wideOf(rest).c_str()) == INVALID_FILE_ATTRIBUTES) {
      return LineResult::again;
    }
  } else if (verb == "waitLoads") {
    // Until the program's own navigations have completed this many times.
    if (ownNavigationsDone < std::atoi(rest.c_str())) return LineResult::again;
  } else if (verb == "waitProbes") {
    // Until every "probe" has sent all its messages.
    if (probesRunning > 0) return LineResult::again;
  } else if (verb == "waitLines") {
    // "waitLines N PATH": until the file (a Windows path) another process writes, a device's
    // log say, holds N whole lines.
    const auto space = rest.find(' ');
    if (space == std::string::npos || linesIn(rest.substr(space + 1)) < std::atoi(rest.c_str())) {
      return LineResult::again;
    }
  } else if (verb == "waitEnvironments") {
    // Until the host has asked for this many environments.
    if (environmentsAsked < std::atoi(rest.c_str())) return LineResult::again;
  } else if (verb == "notice") {
    logNotice();
  } else if (verb == "stripRows") {
    logStripRows();
  } else if (verb == "waitNotice") {
    // Until the strip shows, with a control whose text starts with the rest of the line.
    bool found = rest.empty();
    for (const auto& control : noticeControls()) {
      if (control.second.rfind(rest, 0) == 0) found = true;
    }
    if (!noticeShown() || !found) return LineResult::again;
  } else if (verb == "waitNoNotice") {
    if (noticeShown()) return LineResult::again;
  } else if (verb == "clickNotice") {
    // The user clicks the strip's button, which takes the focus as a pressed button does.
    const HWND button = noticeControl("Button");
    logEvent("clickNotice", button ? textOf(button) : "no button");
    if (button) SendMessageW(button, BM_CLICK, 0, 0);
  } else if (verb == "key") {
    pressKey(rest);
  } else if (verb == "focus") {
    logEvent("focusOwner", focusOwner(GetFocus()));
  } else if (verb == "waitFocus") {
    // Until the Win32 focus is where the rest of the line says (see focusOwner).
    if (focusOwner(GetFocus()) != rest) return LineResult::again;
    logEvent("focusOwner", rest);
  } else if (verb == "holdExit") {
    holdExitAsked(rest);
  } else if (verb == "mainWindows") {
    logMainWindows();
  } else if (verb == "closeOnActivate") {
    closeOnActivate(rest);
    return LineResult::pause;
  } else if (verb == "close") {
    logEvent("close");
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    return LineResult::pause;
  } else {
    logEvent("unexpected", "script line " + line);
  }
  return LineResult::next;
}

void runLine(const std::string& line) {
  logEvent("runLine", line);
  (void)scriptLine(line);
}

void runScript() {
  if (scriptLines.empty()) {
    std::ifstream in(wideOf(envText(L"TAVELO_STANDIN_SCRIPT")).c_str(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] != '#') scriptLines.push_back(line);
    }
  }
  while (scriptAt < scriptLines.size()) {
    switch (scriptLine(scriptLines[scriptAt++])) {
      case LineResult::next:
        break;
      case LineResult::pause:
        return;
      case LineResult::again:
        // Tried again until its condition holds; the probe's time limit ends a run whose
        // condition never comes, and the case fails.
        --scriptAt;
        after(20, runScript);
        return;
    }
  }
}

// ---- the bridge to a real browser engine --------------------------------------------------------
// A loopback connection to tests/windows/chromium_bridge.mjs, which shows each view's pages in
// a Chromium tab of its own. One line per event each way, fields separated by tabs; inside a
// field a backslash escapes backslash, tab, CR and LF ("\\", "\t", "\r", "\n").
//   to the bridge    page VIEW N HTML                load the view's Nth page of the program's
//                    script VIEW SEQ JS              run the program's script in the view's page,
//                                                    once its pages handed so far have loaded
//                    navigation SEQ allow|cancel     the host's answer to NavigationStarting
//                    newWindow SEQ allow|handled     the host's answer to NewWindowRequested
//                    focus VIEW                      the keyboard goes to that view (0: none)
//                    views SEQ TEXT                  the answer to "views" (see viewsText)
//   from the bridge  loaded VIEW N                   the view's Nth page has loaded
//                    scriptDone SEQ ok|error RESULT  the script ran: its JSON result or error
//                    message VIEW string|json TEXT   the view's page called postMessage
//                    navigation VIEW SEQ URI         the view's page navigates its main frame
//                    newWindow VIEW SEQ URI          the view's page opens a window
//                    clicked VIEW                    the user clicked into the view
//                    sysCommand TEXT                 the user chooses the system-menu item
//                    views SEQ                       which view is on top and which has the keys
//                    close                           the user closes the window
// Every line from the bridge is handled on the window's thread through its message queue.

SOCKET bridgeSocket = INVALID_SOCKET;
bool bridgeTried = false;
std::mutex bridgeSendMutex;
std::map<std::pair<int, int>, std::function<void()>> pagesLoading;  // (view, page) -> completion
std::map<int, std::function<void(bool)>> scriptsRunning;            // seq -> completion

std::string escapeField(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      fields.back().push_back(e == 't' ? '\t' : e == 'r' ? '\r' : e == 'n' ? '\n' : e);
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

void bridgeSend(const std::vector<std::string>& fields) {
  std::string line;
  for (const auto& f : fields) {
    if (!line.empty()) line.push_back('\t');
    line += escapeField(f);
  }
  line += "\n";
  std::lock_guard<std::mutex> lock(bridgeSendMutex);
  for (std::size_t sent = 0; sent < line.size();) {
    const int n = send(bridgeSocket, line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (n <= 0) {
      logEvent("bridge", "send failed " + std::to_string(WSAGetLastError()));
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

void handleBridgeLine(const std::string& line) {
  const auto f = splitFields(line);
  View* view = f.size() > 1 ? viewNumbered(std::atoi(f[1].c_str())) : nullptr;
  if (f[0] == "loaded" && f.size() == 3 && view) {
    const auto it = pagesLoading.find({view->number, std::atoi(f[2].c_str())});
    if (it == pagesLoading.end()) return;
    auto complete = std::move(it->second);
    pagesLoading.erase(it);
    logView(view, "bridge", "loaded " + f[2]);
    complete();
  } else if (f[0] == "scriptDone" && f.size() == 4) {
    // "scriptDone SEQ ok|error RESULT": the script ran in the page (or threw).
    const auto it = scriptsRunning.find(std::atoi(f[1].c_str()));
    if (it == scriptsRunning.end()) return;
    auto done = std::move(it->second);
    scriptsRunning.erase(it);
    logEvent("bridge", "script " + f[1] + " " + f[2] + " " + f[3]);
    done(f[2] == "ok");
  } else if (f[0] == "message" && f.size() == 4 && view && (f[2] == "string" || f[2] == "json")) {
    deliverMessage(view, f[2], f[3]);
  } else if (f[0] == "navigation" && f.size() == 4 && view) {
    const bool cancelled = navigate(view, wideOf(f[3]), false);
    bridgeSend({"navigation", f[2], cancelled ? "cancel" : "allow"});
  } else if (f[0] == "newWindow" && f.size() == 4 && view) {
    const bool handled = requestNewWindow(view, f[3]);
    bridgeSend({"newWindow", f[2], handled ? "handled" : "allow"});
  } else if (f[0] == "clicked" && f.size() == 2 && view) {
    setFocusedView(view->number, "clicked");
  } else if (f[0] == "sysCommand" && f.size() == 2) {
    chooseSystemMenuItem(f[1]);
  } else if (f[0] == "views" && f.size() == 2) {
    const std::string text = viewsText();
    logEvent("views", text);
    bridgeSend({"views", f[1], text});
  } else if (f[0] == "close" && f.size() == 1) {
    logEvent("close");
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
  } else {
    logEvent("unexpected", "bridge line " + line);
  }
}

void readBridge() {
  std::string pending;
  char chunk[65536];
  for (;;) {
    const int n = recv(bridgeSocket, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      later([line = std::move(line)] { handleBridgeLine(line); });
    }
  }
  // Without its engine the window shows nothing more: it closes, so that a broken run ends.
  logEvent("bridge", "closed");
  PostMessageW(mainWindow, WM_CLOSE, 0, 0);
}

// Connects on first use, when TAVELO_STANDIN_BRIDGE names a bridge.
bool bridgeConnected() {
  if (bridgeTried) return bridgeSocket != INVALID_SOCKET;
  bridgeTried = true;
  const std::string address = envText(L"TAVELO_STANDIN_BRIDGE");
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.substr(0, colon).c_str(), address.substr(colon + 1).c_str(), &hints,
                  &found) == 0) {
    const SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (s != INVALID_SOCKET &&
        connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0) {
      const BOOL noDelay = TRUE;  // one line is one event: none waits for the next
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                 sizeof noDelay);
      bridgeSocket = s;
    } else if (s != INVALID_SOCKET) {
      closesocket(s);
    }
    freeaddrinfo(found);
  }
  if (bridgeSocket == INVALID_SOCKET) {
    logEvent("bridge", "connect failed " + address);
    return false;
  }
  logEvent("bridge", "connected " + address);
  std::thread(readBridge).detach();
  return true;
}

void bridgeLoadPage(View* view, int page, std::function<void()> complete) {
  pagesLoading[{view->number, page}] = std::move(complete);
  bridgeSend({"page", std::to_string(view->number), std::to_string(page), view->pageText});
}

void bridgeRunScript(View* view, const std::string& script, std::function<void(bool)> done) {
  static int nextScript = 1;
  const int seq = nextScript++;
  scriptsRunning[seq] = std::move(done);
  bridgeSend({"script", std::to_string(view->number), std::to_string(seq), script});
}

// What the runtime asks of a handler before it keeps it: its own interface id must give the
// object itself, and a foreign one (IDispatch here) nothing.
void checkHandlerQueryInterface(void* handler) {
  using QueryInterface = HRESULT(STDMETHODCALLTYPE*)(void*, const GUID*, void**);
  auto qi = reinterpret_cast<QueryInterface>((*static_cast<AnyMethod**>(handler))[0]);
  constexpr GUID ownIid = {
      0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
  constexpr GUID dispatchIid = {
      0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  void* out = reinterpret_cast<void*>(1);
  HRESULT hr = qi(handler, &ownIid, &out);
  logEvent("handlerQueryInterface", "own " + hex(hr) + " same=" + std::to_string(out == handler));
  if (hr == S_OK) handlerRelease(handler);
  out = reinterpret_cast<void*>(1);
  hr = qi(handler, &dispatchIid, &out);
  logEvent("handlerQueryInterface", "IDispatch " + hex(hr) + " null=" + std::to_string(!out));
}

HRESULT startEnvironment(const char* via, const wchar_t* browserFolder,
                         const wchar_t* userDataFolder, void* options, void* handler) {
  ++environmentsAsked;
  const std::string folder =
      userDataFolder ? utf8Of(userDataFolder, std::wcslen(userDataFolder)) : "";
  const DWORD attributes =
      userDataFolder ? GetFileAttributesW(userDataFolder) : INVALID_FILE_ATTRIBUTES;
  logEvent("createEnvironment",
           std::string("browserFolder=") + (browserFolder ? "set" : "null") +
               "\tuserDataFolder=" + folder + "\tfolderExists=" +
               ((attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                    ? "1"
                    : "0") +
               "\toptions=" + (options ? "set" : "null") + "\tvia=" + via);
  if (HRESULT hr = injected("createEnvironment")) return hr;
  if (!handler) return E_POINTER;
  checkHandlerQueryInterface(handler);
  ensureDispatchWindow();
  handlerAddRef(handler);
  later([handler] {
    HRESULT code = injected("environmentCompleted");
    Object* created = nullptr;
    if (code == S_OK && !injectedNull("environmentCompleted")) {
      environment = newObject(environmentTable(), "environment");
      created = environment;
    }
    invokeHandler(handler, asRegister(code), reinterpret_cast<std::uintptr_t>(created));
    handlerRelease(handler);
  });
  return S_OK;
}

}  // namespace

// Loading the library is an event of its own, with the process's id: a start that must not
// touch WebView2 leaves no log at all, and a test can end this very process.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    logEvent("attached", "pid=" + std::to_string(GetCurrentProcessId()));
  }
  if (reason == DLL_PROCESS_DETACH) holdExitIfAsked();
  return TRUE;
}

#ifdef TAVELO_STANDIN_RUNTIME

// The runtime's own start-up export, which the program calls when no loader is beside it.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool checkRunningInstance, int runtimeType,
                                                const wchar_t* userDataFolder, void* options,
                                                void* handler) {
  // Which copy of the library was loaded: the one whose code this is.
  static const char inThisModule = 0;
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<const wchar_t*>(&inThisModule), &self);
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  logEvent("runtimeCall", "checkRunningInstance=" + std::to_string(checkRunningInstance) +
                              "\truntimeType=" + std::to_string(runtimeType) +
                              "\tlibrary=" + utf8Of(path, n));
  return startEnvironment("runtime", nullptr, userDataFolder, options, handler);
}

#else

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(const wchar_t* browserFolder, wchar_t** version) {
  logEvent("version", browserFolder ? "folder" : "installed");
#ifdef TAVELO_STANDIN_SYSTEM_IMPORT
  // Called, so that the import stays in the library.
  logEvent("systemImport",
           "winhttp.dll WinHttpCheckPlatform=" + std::to_string(WinHttpCheckPlatform()));
#endif
  if (HRESULT hr = injected("version")) return hr;
  if (injectedNull("version")) {
    *version = nullptr;
    return S_OK;
  }
  *version = taskMemCopy(L"120.0.0.0 stand-in");
  return S_OK;
}

// A loader without this export stands for a wrong or damaged WebView2Loader.dll.
#ifdef TAVELO_STANDIN_WITHOUT_CREATE
#define TAVELO_STANDIN_CREATE_EXPORT
#else
#define TAVELO_STANDIN_CREATE_EXPORT __declspec(dllexport)
#endif

extern "C" TAVELO_STANDIN_CREATE_EXPORT HRESULT STDAPICALLTYPE
CreateCoreWebView2EnvironmentWithOptions(const wchar_t* browserFolder,
                                         const wchar_t* userDataFolder, void* options,
                                         void* handler) {
  return startEnvironment("loader", browserFolder, userDataFolder, options, handler);
}

#endif
