// Unit tests of the Windows shell services and platform layer, run under Wine. Prints one line
// per failed or skipped check and a closing "N passed, M failed, K skipped".
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "devicelink/signing.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "platform/secret_protect.h"
#include "platform/windows/win_text.h"
#include "shell/windows/com_handler.h"
#include "shell/windows/early_keys.h"
#include "shell/windows/notice_strip.h"
#include "shell/windows/platform_functions.h"
#include "shell/windows/process_failures.h"
#include "shell/windows/shell_services.h"
#include "shell/windows/single_instance.h"
#include "shell/windows/webview2_abi.h"
#include "shell/windows/webview2_host.h"
#include "shell/windows/webview2_navigation_guard.h"
#include "shell/windows/webview2_runtime.h"
#include "shell/windows/window_fit.h"

namespace {

// The three counters are plain ints, so check and skip must be called from the main thread only.
// Tests that start threads gather their findings in atomics and call check after joining them.
int passed = 0;
int failedCount = 0;
int skipped = 0;

// A failed check only counts and prints; the test goes on. Code after a check must therefore guard
// what the check was about, such as a null handle or an empty result. The text is built on passing
// calls too, so building it must work in both outcomes.
void check(bool ok, const std::string& what) {
  if (ok) {
    ++passed;
  } else {
    ++failedCount;
    std::printf("FAIL %s\n", what.c_str());
  }
}

// A check that could not be made here: counted, so that a run that checks less shows it.
void skip(const std::string& what) {
  // Skips appear in the closing line but do not change the exit code, which depends on failedCount
  // alone.
  ++skipped;
  std::printf("SKIP %s\n", what.c_str());
}

using namespace tavelo;
using namespace tavelo::shell;

// Drives the callback objects through their function tables, as a COM caller would, and follows
// the reference count by hand from one block to the next. The blocks build on each other's counts,
// so adding an AddRef or a query shifts the numbers checked further down.
void callbackObjects() {
  WindowsWebViewApp app;
  // The order here must match ownIids below: the loop over both arrays expects table i to name
  // interface j exactly when i equals j. The loops also carry the length 5 as a literal, so a new
  // table needs a change in each of them.
  const ComHandlerTable* tables[] = {&environmentCompletedTable, &controllerCompletedTable,
                                     &navigationCompletedTable, &processFailedTable,
                                     &webMessageReceivedTable};
  for (const ComHandlerTable* table : tables) {
    check(table->queryInterface == comQueryInterface && table->addRef == comAddRef &&
              table->release == comRelease,
          "every table starts with the three IUnknown methods");
  }
  for (std::size_t i = 0; i < 5; ++i) {
    for (std::size_t j = i + 1; j < 5; ++j) {
      check(tables[i]->invoke != tables[j]->invoke, "each table has its own Invoke");
    }
  }

  ComHandler* object = app.keepHandler(&navigationCompletedTable);
  check(app.handlers.size() == 1 && app.handlers[0].get() == object,
        "keepHandler keeps the object");
  // A COM caller takes the interface pointer as the address of a table pointer, so lpVtbl has to
  // be the first member. Any field placed before it would be read as the table.
  check(static_cast<void*>(object) == static_cast<void*>(&object->lpVtbl),
        "the table pointer sits at the object's address");
  check(object->ref.load() == 1 && object->app == &app, "a new object has ref 1 and its app");

  // QueryInterface answers IUnknown and the object's own handler interface only.
  const GUID unknownIid = webview2::iid::kIUnknown;
  const GUID dispatchIid = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const GUID marshalIid = {0x00000003, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const GUID zeroIid{};
  struct QueryCase {
    const char* name;
    const GUID* iid;
    bool nullOut;
    HRESULT hr;
    bool answersSelf;
  };
  const QueryCase queries[] = {
      {"IUnknown", &unknownIid, false, S_OK, true},
      {"own NavigationCompleted handler", &webview2::iid::kNavigationCompletedHandler, false, S_OK,
       true},
      {"another handler's interface", &webview2::iid::kWebMessageReceivedHandler, false,
       E_NOINTERFACE, false},
      {"IDispatch", &dispatchIid, false, E_NOINTERFACE, false},
      {"IMarshal", &marshalIid, false, E_NOINTERFACE, false},
      {"all-zero id", &zeroIid, false, E_NOINTERFACE, false},
      {"null id", nullptr, false, E_POINTER, false},
      {"null out", &unknownIid, true, E_POINTER, false},
  };
  // Mirrors the object's count. It starts at the 1 of a new object and grows by one for each
  // successful query, because QueryInterface hands out a counted reference. Two of the eight
  // queries succeed, so it ends at 3; a refused query must leave the count alone.
  std::uint32_t expected = 1;
  for (const QueryCase& q : queries) {
    void* out = reinterpret_cast<void*>(1);  // must be overwritten unless out is null
    const HRESULT hr = object->lpVtbl->queryInterface(object, q.iid, q.nullOut ? nullptr : &out);
    if (q.answersSelf) ++expected;
    // A refusal must also clear the caller's pointer, so the placeholder 1 may not survive. This
    // holds for the null id as well, which answers E_POINTER but still has an out pointer to
    // clear. Only with a null out is there nothing to look at.
    const bool outOk = q.nullOut || (q.answersSelf ? out == object : out == nullptr);
    check(hr == q.hr && outOk && object->ref.load() == expected,
          std::string("QueryInterface ") + q.name + ": hr " + std::to_string(hr) + ", ref " +
              std::to_string(object->ref.load()));
  }
  // Each table answers its own interface and no other table's.
  const GUID* ownIids[] = {
      &webview2::iid::kEnvironmentCompletedHandler, &webview2::iid::kControllerCompletedHandler,
      &webview2::iid::kNavigationCompletedHandler, &webview2::iid::kProcessFailedHandler,
      &webview2::iid::kWebMessageReceivedHandler};
  for (std::size_t i = 0; i < 5; ++i) {
    for (std::size_t j = 0; j < 5; ++j) {
      check(
          (tables[i]->iid == *ownIids[j]) == (i == j),
          "table " + std::to_string(i) + " names interface " + std::to_string(j) + " only if own");
    }
  }
  check(object->lpVtbl->addRef(object) == expected + 1, "AddRef returns the new count");
  ULONG count = 1;
  // With expected at 3, the AddRef above made the count 4, so expected + 1 releases bring it
  // exactly to 0. The variable keeps the last return value, which must then be 0.
  for (std::uint32_t i = 0; i < expected + 1; ++i) count = object->lpVtbl->release(object);
  check(count == 0 && object->ref.load() == 0, "Release counts down to 0");
  // The sum is 0 only if both extra calls return 0, since an unsigned count that wrapped would
  // come back as a huge value. Calling through the object at count 0 is possible because the app's
  // handler list owns it and Release does not delete it.
  count = object->lpVtbl->release(object);
  count += object->lpVtbl->release(object);
  check(count == 0 && object->ref.load() == 0, "Release beyond 0 stays at 0 instead of wrapping");
  check(object->lpVtbl == &navigationCompletedTable && app.handlers.size() == 1,
        "Release frees nothing");

  // Counts change atomically: many threads at once lose no step.
  ComHandler* shared = app.keepHandler(&webMessageReceivedTable);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each round adds two and releases one, a net gain of one, so 8 threads of 10000 rounds on top
    // of the initial 1 must end at 80001. A balanced loop could hide lost steps that cancel out,
    // while here every lost one has its own effect on the total.
    threads.emplace_back([shared] {
      for (int i = 0; i < 10000; ++i) {
        shared->lpVtbl->addRef(shared);
        shared->lpVtbl->release(shared);
        shared->lpVtbl->addRef(shared);
      }
    });
  }
  for (auto& t : threads) t.join();
  check(shared->ref.load() == 1 + 8 * 10000, "concurrent AddRef and Release lose no count");
}

// A COM-shaped object whose put_Bounds takes the RECT by value, as the published method does.
RECT receivedBounds{};
// The fakes leave what they received in these globals, and comCalls reads them after the call. The
// visible flag starts at -1, which is neither TRUE nor FALSE, so a call that never arrives cannot
// look like a correct one.
std::uintptr_t receivedBoundsAddress = 0;
int receivedVisible = -1;
// The x64 calling convention passes a 16-byte structure as a pointer to a copy the caller makes,
// so the address of the parameter here is the address of that copy. The result is a failure code
// rather than S_OK, so that a wrapper that swallowed the method's answer would show.
HRESULT STDMETHODCALLTYPE fakePutBounds(void*, RECT bounds) {
  receivedBounds = bounds;
  receivedBoundsAddress = reinterpret_cast<std::uintptr_t>(&bounds);
  return static_cast<HRESULT>(0x80070057);
}
HRESULT STDMETHODCALLTYPE fakePutIsVisible(void*, BOOL visible) {
  receivedVisible = visible;
  return S_OK;
}

void comCalls() {
  using AnyMethod = void (*)();
  // Entries are placed by the same slot constants the program uses, so the constants must stay
  // below 8 here. The unused entries are null, and a call through a wrong slot would crash the run
  // instead of passing unnoticed.
  AnyMethod table[8] = {};
  table[webview2::slot::kPutIsVisible] = reinterpret_cast<AnyMethod>(&fakePutIsVisible);
  table[webview2::slot::kPutBounds] = reinterpret_cast<AnyMethod>(&fakePutBounds);
  // The smallest thing callCOM can work on: an object whose first word points to a table of
  // methods.
  struct {
    AnyMethod* lpVtbl;
  } object{table};
  check(webview2::callCOM(&object, webview2::slot::kPutIsVisible, BOOL{TRUE}) == S_OK &&
            receivedVisible == 1,
        "callCOM calls the slot with the object first");
  // Four different values, one of them negative, so that swapped fields, a shifted read or a lost
  // sign would all change the rectangle that arrives.
  const HRESULT hr = putControllerBounds(&object, RECT{-5, 7, 1480, 933});
  check(hr == static_cast<HRESULT>(0x80070057), "putControllerBounds returns the method's HRESULT");
  check(receivedBounds.left == -5 && receivedBounds.top == 7 && receivedBounds.right == 1480 &&
            receivedBounds.bottom == 933,
        "putControllerBounds passes the rectangle as the x64 convention requires");
  check(receivedBoundsAddress % 16 == 0, "the callee receives a 16-byte aligned copy");
  // A method with a 32-bit result leaves the upper half of the 64-bit return register undefined.
  // So 0xDEADBEEF80004005 has to read as the failure 0x80004005, and 0xFFFFFFFF00000000 as plain
  // 0, a success, although the whole 64-bit value looks negative.
  check(webview2::hresultOf(0xDEADBEEF80004005ull) == static_cast<HRESULT>(0x80004005) &&
            webview2::failed(webview2::hresultOf(0xFFFFFFFF00000000ull)) == false,
        "an HRESULT is the low 32 bits, read as signed");
}

void runtimeVersions() {
  using webview2::RuntimeVersion;
  struct Case {
    const wchar_t* text;
    std::optional<RuntimeVersion> version;
    bool recentEnough;
  };
  const Case cases[] = {
      {L"120.0.2210.91", RuntimeVersion{120, 0, 2210, 91}, true},
      {L"86.0.616.0", RuntimeVersion{86, 0, 616, 0}, true},
      {L"86.0.615.99", RuntimeVersion{86, 0, 615, 99}, false},
      {L"85.9.9999.0", RuntimeVersion{85, 9, 9999, 0}, false},
      {L"87", RuntimeVersion{87, 0, 0, 0}, true},
      {L"", std::nullopt, false},
      {L"1.2.3.4.5", std::nullopt, false},
      {L"120..1.0", std::nullopt, false},
      {L"120.0.1.0 beta", std::nullopt, false},
      {L"120.0.1.", std::nullopt, false},
      {L"99999999999.0.0.0", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const auto parsed = webview2::parseRuntimeVersion(c.text);
    const std::string name = utf16PtrToString(c.text);
    check(parsed == c.version, "parseRuntimeVersion(" + name + ")");
    // A text that does not parse counts as not recent enough; the test of parsed must come first,
    // as there is no version to compare otherwise.
    check((parsed && *parsed >= webview2::kOldestRuntime) == c.recentEnough,
          "recent enough: " + name);
  }
}

// Navigation event arguments as the runtime hands them to NavigationStarting and
// NavigationCompleted: an id, the outcome and the error status.
struct FakeNavigationArgs {
  // The table pointer has to stay the first member, since the handlers receive only the address of
  // this structure and find the methods through its first word. The remaining fields are read by
  // the fakes alone, so their order is free.
  const void* lpVtbl;
  std::uint64_t id;
  BOOL success;
  std::int32_t status;
};
HRESULT STDMETHODCALLTYPE fakeNavigationId(FakeNavigationArgs* self, std::uint64_t* id) {
  *id = self->id;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE fakeIsSuccess(FakeNavigationArgs* self, BOOL* success) {
  *success = self->success;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE fakeWebErrorStatus(FakeNavigationArgs* self, std::int32_t* status) {
  *status = self->status;
  return S_OK;
}
// Does not record the request. Whether a navigation was cancelled is seen in the pane's
// cancelledNavigations list instead, but the slot must be filled because the starting handler may
// call it.
HRESULT STDMETHODCALLTYPE fakePutCancel(FakeNavigationArgs*, BOOL) {
  return S_OK;
}

// The ids the host notes when a navigation starts are forgotten when it completes, so the lists
// stay as short as the navigations in flight; each web view has its own arming and lists, so a
// load in one never lets the other navigate. (Outcomes that would raise a box are left to the
// Wine cases, where a probe answers it.)
void navigationIds() {
  using AnyMethod = void (*)();
  // One table serves the arguments of both events, so the same args object can go through the
  // starting and the completed handler. That works as long as no two of the slots filled below
  // have the same index, because the later line would replace the earlier one.
  AnyMethod table[10] = {};
  table[webview2::slot::kGetIsSuccess] = reinterpret_cast<AnyMethod>(&fakeIsSuccess);
  table[webview2::slot::kGetWebErrorStatus] = reinterpret_cast<AnyMethod>(&fakeWebErrorStatus);
  table[webview2::slot::kCompletedGetNavigationId] = reinterpret_cast<AnyMethod>(&fakeNavigationId);
  table[webview2::slot::kStartingPutCancel] = reinterpret_cast<AnyMethod>(&fakePutCancel);
  table[webview2::slot::kStartingGetNavigationId] = reinterpret_cast<AnyMethod>(&fakeNavigationId);

  WindowsWebViewApp app;
  WebViewPane input(WebViewPane::Kind::input);
  WebViewPane pairing(WebViewPane::Kind::pairing);
  // panes, starting and completed share one index: 0 is the input page's web view, 1 the pairing
  // view's. Case::navigating picks from all three, and 1 - navigating gives the other view.
  WebViewPane* panes[] = {&input, &pairing};
  ComHandler* starting[] = {app.keepHandler(&navigationStartingTable, &input),
                            app.keepHandler(&navigationStartingTable, &pairing)};
  ComHandler* completed[] = {app.keepHandler(&navigationCompletedTable, &input),
                             app.keepHandler(&navigationCompletedTable, &pairing)};
  struct Case {
    const char* name;
    WebViewPane* arm;  // the web view whose NavigateToString comes first, if any
    int navigating;    // 0: the input page's web view, 1: the pairing view's
    bool own;          // let through as the program's own
    BOOL success;
    std::int32_t status;
  };
  // The cases run in order and share the panes' state, so they cannot be moved freely. The fourth
  // arms the pairing view while the input page navigates; that arming must survive untouched,
  // because the fifth arms nothing and relies on it to be let through.
  const Case cases[] = {
      {"the input page loads", &input, 0, true, TRUE, 0},
      {"a foreign navigation of the input page is cancelled", nullptr, 0, false, FALSE, 14},
      {"the pairing page loads", &pairing, 1, true, TRUE, 0},
      {"the input page navigating while the pairing page is armed is cancelled", &pairing, 0, false,
       FALSE, 14},
      {"the pairing view's arming is still there for its page", nullptr, 1, true, TRUE, 0},
      {"a foreign navigation of the pairing view is cancelled", nullptr, 1, false, FALSE, 14},
  };
  std::uint64_t id = 40;
  for (const Case& c : cases) {
    // The ids run from 41 upward and do not repeat, so an id left over from an earlier case could
    // not be mistaken for the present one.
    FakeNavigationArgs args{table, ++id, c.success, c.status};
    const auto address = reinterpret_cast<std::uintptr_t>(&args);
    // Arming has to come before the starting event: the handler decides at that moment whether the
    // navigation is the program's own, and a permitted start uses the arming up.
    if (c.arm) armNavigation(*c.arm);
    WebViewPane& pane = *panes[c.navigating];
    WebViewPane& other = *panes[1 - c.navigating];
    starting[c.navigating]->lpVtbl->invoke(starting[c.navigating], 0, address);
    const auto& noted = c.own ? pane.ownNavigations : pane.cancelledNavigations;
    // Comparing with a one-element list checks two things at once: this id went into the list
    // expected for the case, and nothing else was in it.
    check(noted == std::vector<std::uint64_t>{id}, std::string(c.name) + ": its id is noted");
    check(other.ownNavigations.empty() && other.cancelledNavigations.empty(),
          std::string(c.name) + ": the other web view notes nothing");
    completed[c.navigating]->lpVtbl->invoke(completed[c.navigating], 0, address);
    check(pane.ownNavigations.empty() && pane.cancelledNavigations.empty(),
          std::string(c.name) + ": its id is forgotten on completion");
  }
  // The six cases arm three times and let three navigations through. A count left above 0 would
  // let a later foreign navigation pass as the program's own.
  check(input.armedNavigations == 0 && pairing.armedNavigations == 0,
        "every arming was used by its own web view");
}

// The window opens at its preferred size where that fits, else scaled evenly to the work area,
// and wholly inside that area.
void windowFit() {
  struct Case {
    const char* name;
    RECT current;
    RECT work;
    RECT fitted;
  };
  // The smaller of the two ratios wins, and the result is cut to whole pixels. For the taskbar
  // case the area is 1306 by 728: 728/980 is less than 1306/1500, so the width becomes 1500 *
  // 728/980 = 1114 and the right edge 60 + 1114 = 1174. A window that fits keeps its size and is
  // only moved: 1920 - 1500 = 420 and 1040 - 980 = 60.
  const Case cases[] = {
      {"a large screen keeps 1500x980 where it is",
       {30, 40, 1530, 1020},
       {0, 0, 1920, 1160},
       {30, 40, 1530, 1020}},
      {"1024x768: scaled by 1024/1500", {0, 0, 1500, 980}, {0, 0, 1024, 768}, {0, 0, 1024, 669}},
      {"a wide, low area: scaled by its height",
       {0, 0, 1500, 980},
       {0, 0, 1920, 490},
       {0, 0, 750, 490}},
      {"a window reaching past the area moves in",
       {700, 300, 2200, 1280},
       {0, 0, 1920, 1040},
       {420, 60, 1920, 1040}},
      {"a work area beside a taskbar on the left",
       {0, 0, 1500, 980},
       {60, 0, 1366, 728},
       {60, 0, 1174, 728}},
      {"a second monitor left of the first",
       {-1500, 10, 0, 990},
       {-1280, 0, 0, 984},
       {-1280, 10, 0, 846}},
      {"an empty work area leaves the window as it is",
       {5, 6, 1505, 986},
       {0, 0, 0, 0},
       {5, 6, 1505, 986}},
  };
  for (const Case& c : cases) {
    // The last two arguments are the preferred width and height, from which the scale is taken.
    // Each case's current rectangle already has that size, so the cases differ only in position
    // and work area.
    const RECT got = fitWindowRect(c.current, c.work, 1500, 980);
    const auto text = [](const RECT& r) {
      return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
             "," + std::to_string(r.bottom);
    };
    check(got.left == c.fitted.left && got.top == c.fitted.top && got.right == c.fitted.right &&
              got.bottom == c.fitted.bottom,
          std::string(c.name) + ": " + text(got) + ", want " + text(c.fitted));
  }
}

// The registered runtime folder is trusted only as an absolute path: a relative one would be
// looked up in the current folder.
void runtimeFolders() {
  struct Case {
    const wchar_t* path;
    bool absolute;
  };
  // Accepted are a drive letter with colon and slash, and a network path with both a server and a
  // share, with either kind of slash. C:relative depends on the current folder of that drive and a
  // path with a single leading backslash on the current drive, so both are refused. So are a digit
  // as drive and an empty server or share name.
  const Case cases[] = {
      {L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91", true},
      {L"c:/runtimes/120.0.0.0", true},
      {L"Z:\\", true},
      {L"\\\\server\\share\\EdgeWebView\\120.0.0.0", true},
      {L"//server/share/120.0.0.0", true},
      {L"\\\\?\\C:\\EdgeWebView\\120.0.0.0", true},
      {L"C:relative\\120.0.0.0", false},
      {L"C:", false},
      {L"\\rooted-without-drive\\120.0.0.0", false},
      {L"relative\\120.0.0.0", false},
      {L".\\120.0.0.0", false},
      {L"..\\120.0.0.0", false},
      {L"120.0.0.0", false},
      {L"", false},
      {L"1:\\120.0.0.0", false},
      {L"\\\\server", false},
      {L"\\\\server\\", false},
      {L"\\\\\\share\\120.0.0.0", false},
      {L"\\\\server\\\\120.0.0.0", false},
  };
  for (const Case& c : cases) {
    check(webview2::isAbsolutePath(c.path) == c.absolute,
          "isAbsolutePath(" + utf16PtrToString(c.path) + ") should be " +
              (c.absolute ? "true" : "false"));
  }
}

// Sets the variable through the Windows call and reads it back through envOrDefault. A value that
// is empty after trimming falls back to the default just as an unset one does, so a name of blanks
// alone cannot become a key id.
void keyIdFromEnvironment() {
  struct Case {
    const wchar_t* value;
    std::string keyId;
  };
  // The same White_Space list as on Linux trims both ends; text outside the ANSI code page
  // arrives whole.
  const Case cases[] = {
      {L"\u3000\u00a0\u684c\u9762-1\u2028\t", "桌面-1"},
      {L"desk\u00e9", "deské"},
      {L"\u3000 \u00a0", std::string(tavelo::kDefaultKeyId)},
      {nullptr, std::string(tavelo::kDefaultKeyId)},
  };
  for (const Case& c : cases) {
    // A null value deletes the variable, which is how the last case makes it unset. The Windows
    // call does not update the C runtime's own copy of the environment, so a lookup that read that
    // copy would miss these values.
    SetEnvironmentVariableW(L"TAVELO_KEY_ID", c.value);
    const std::string got = tavelo::envOrDefault("TAVELO_KEY_ID", tavelo::kDefaultKeyId);
    check(got == c.keyId, "TAVELO_KEY_ID -> " + c.keyId + " (got " + got + ")");
  }
  // The environment belongs to the whole process, so the variable is removed again before the
  // later tests run.
  SetEnvironmentVariableW(L"TAVELO_KEY_ID", nullptr);
}

void textConversion() {
  struct Case {
    const char* name;
    std::string utf8;
    std::wstring utf16;
    std::string back;
  };
  // Most texts return unchanged, but two do not. A NUL inside the text would end the wide string
  // early for a Windows call, so it turns into U+FFFD, and so does a byte that is not UTF-8. A
  // lone surrogate survives the round trip in its three-byte form. The literal with the final b is
  // split because b would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"Chinese title", "Tavelo键盘", L"Tavelo\u952e\u76d8", "Tavelo键盘"},
      {"NUL becomes U+FFFD", std::string("a\0b", 3), L"a\uFFFDb",
       "a\xEF\xBF\xBD"
       "b"},
      {"WTF-8 surrogate", "x\xED\xA0\x80y", std::wstring{L'x', wchar_t(0xD800), L'y'},
       "x\xED\xA0\x80y"},
      {"invalid byte", "\xFF", L"\uFFFD", "\xEF\xBF\xBD"},
      {"pair", "\xF0\x9F\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)},
       "\xF0\x9F\x98\x80"},
      {"lines", "一\n二", L"\u4e00\n\u4e8c", "一\n二"},
  };
  for (const Case& c : cases) {
    const std::wstring wide = utf16Ptr(c.utf8);
    check(wide == c.utf16, std::string("utf16Ptr: ") + c.name);
    check(wide.c_str()[wide.size()] == L'\0', std::string("utf16Ptr is terminated: ") + c.name);
    check(utf16PtrToString(wide.c_str()) == c.back, std::string("utf16PtrToString: ") + c.name);
  }
  check(utf16PtrToString(nullptr).empty(), "utf16PtrToString(null) is empty");
}

void paths() {
  struct Case {
    std::vector<std::string> parts;
    std::string joined;
  };
  // The joining works on the text alone: slashes become backslashes, doubled ones collapse, and
  // dot parts are resolved. Going up stops at a drive's root, so C:\..\a gives C:\a, while a
  // relative path keeps what it cannot resolve: a, .., .., b gives ..\b. The double backslash that
  // starts a network path is kept.
  const Case cases[] = {
      {{"C:\\Users\\me\\AppData\\Roaming", "tavelokeyboard", "last_ip.txt"},
       "C:\\Users\\me\\AppData\\Roaming\\tavelokeyboard\\last_ip.txt"},
      {{"C:/Users/me/", "TaveloKeyboard", "WebView2"}, "C:\\Users\\me\\TaveloKeyboard\\WebView2"},
      {{"C:\\a\\\\b\\", "c"}, "C:\\a\\b\\c"},
      {{"C:\\a\\.\\b\\..", "c"}, "C:\\a\\c"},
      {{"C:\\..\\a"}, "C:\\a"},
      {{"a", "..", "..", "b"}, "..\\b"},
      {{"\\\\server\\share\\x", "y"}, "\\\\server\\share\\x\\y"},
      {{"C:\\"}, "C:\\"},
      {{"", ""}, ""},
  };
  for (const Case& c : cases) {
    std::string got;
    // joinPath is called with a braced list, whose length is fixed when compiling, so the vector
    // has to be spelled out by size. The default branch reads four parts; a case with more needs a
    // branch of its own, or its last parts are left out.
    switch (c.parts.size()) {
      case 1:
        got = platform::joinPath({c.parts[0]});
        break;
      case 2:
        got = platform::joinPath({c.parts[0], c.parts[1]});
        break;
      case 3:
        got = platform::joinPath({c.parts[0], c.parts[1], c.parts[2]});
        break;
      default:
        got = platform::joinPath({c.parts[0], c.parts[1], c.parts[2], c.parts[3]});
    }
    check(got == c.joined, "joinPath -> " + c.joined + " (got " + got + ")");
  }
  // The parent of an entry directly under a root is the root with its trailing backslash, since C:
  // without one means the current folder on that drive. The same goes for a network share. A bare
  // name has the current folder, a dot, as its parent.
  const std::pair<std::string, std::string> parents[] = {{"C:\\a\\b", "C:\\a"},
                                                         {"C:\\a", "C:\\"},
                                                         {"a", "."},
                                                         {"\\\\srv\\share\\x", "\\\\srv\\share\\"}};
  for (const auto& [path, parent] : parents) {
    check(platform::parentPath(path) == parent, "parentPath(" + path + ")");
  }

  struct Folder {
    const wchar_t* variable;
    tavelo::Result<std::string> (*lookup)();
    const char* missing;
  };
  const Folder folders[] = {
      {L"AppData", platform::userConfigDir, "%AppData% is not defined"},
      {L"LocalAppData", platform::userCacheDir, "%LocalAppData% is not defined"}};
  for (const Folder& f : folders) {
    // The folder name holds a character outside the Latin code pages, so a lookup that went
    // through the ANSI form of the variable could lose it before it reaches UTF-8.
    SetEnvironmentVariableW(f.variable, L"C:\\profile\\\u952e");
    auto set = f.lookup();
    check(set.ok() && *set == "C:\\profile\\键", std::string("folder from ") + f.missing);
    // The cast gives both list elements the same type; without it the compiler cannot deduce one
    // for nullptr and a literal. The empty text comes last, so AppData and LocalAppData stay empty
    // for the rest of the run, and a later test that needs these folders has to set them itself.
    for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L""}) {
      SetEnvironmentVariableW(f.variable, value);
      auto unset = f.lookup();
      check(!unset.ok() && unset.error().message() == f.missing,
            std::string("unset or empty: ") + f.missing);
    }
  }
}

// Gives the same folder on every call within one process and a different one to a process running
// beside it. The last part is not ASCII, so every file test also exercises the conversion of paths
// to UTF-16. The tests sharing this root keep apart by their own subfolders.
std::string tempRoot() {
  wchar_t buffer[MAX_PATH];
  GetTempPathW(MAX_PATH, buffer);
  std::string root = utf16PtrToString(buffer);
  return platform::joinPath({root, "tavelo-unit-" + std::to_string(GetCurrentProcessId()), "键盘"});
}

void files() {
  const std::string dir = platform::joinPath({tempRoot(), "a", "b"});
  // The file functions return an error value that is true on failure, so the negated call reads as
  // success here and in the tests below.
  check(!platform::makeDirs(dir), "makeDirs creates every missing parent");
  check(!platform::makeDirs(dir), "makeDirs accepts an existing folder");
  const std::string file = platform::joinPath({dir, "last_ip.txt"});
  auto missing = platform::readFileIfExists(file);
  check(missing.ok() && !missing->has_value(), "a missing file reads as missing");
  // Windows reports a missing folder on the way with another error code than a missing file. Both
  // have to come out as an empty optional and not as a failure.
  auto missingFolder = platform::readFileIfExists(platform::joinPath({dir, "no", "x.txt"}));
  check(missingFolder.ok() && !missingFolder->has_value(), "a missing folder reads as missing");
  // This leaves a folder called last_ip.txtx beside the file. The count of directory entries at
  // the end of this test includes it.
  check(!platform::makeDirs(file + "x") &&
            platform::makeDirs(platform::joinPath({file + "x"})).failed() == false,
        "makeDirs on a new name works");

  check(!platform::writeFileAtomic(file, "192.168.1.5:5050"), "write");
  // A NUL, a byte that is not UTF-8 and a CR LF pair show that the content is written and read
  // without text translation or an early end. The explicit length 4 is needed because the string
  // constructor would otherwise stop at the leading NUL.
  check(!platform::writeFileAtomic(file, std::string("\0\xFF\r\n", 4)), "overwrite with binary");
  auto read = platform::readFileIfExists(file);
  check(read.ok() && read->has_value() && **read == std::string("\0\xFF\r\n", 4),
        "the last whole content reads back byte for byte");
  auto notDir = platform::makeDirs(file);
  check(notDir.failed() && notDir.message().find("not a directory") != std::string::npos,
        "makeDirs over a file fails");

  // Concurrent writers: every reader sees one whole content, and no temporary file is left.
  std::vector<std::thread> writers;
  std::atomic<int> errors{0};
  for (int t = 0; t < 6; ++t) {
    writers.emplace_back([&, t] {
      // Every writer has its own letter and length, from 1000 times a to 1005 times f. A content
      // put together from two writers would hold two letters, and a partly written one would be
      // shorter than 1000, which is what the test below looks for.
      const std::string content(1000 + t, static_cast<char>('a' + t));
      for (int i = 0; i < 30; ++i) {
        if (platform::writeFileAtomic(file, content)) ++errors;
        auto r = platform::readFileIfExists(file);
        // A missing file counts as an error too. The file exists before the threads start, so
        // replacing it must not leave a moment in which a reader finds nothing under the name.
        if (!r.ok() || !r->has_value()) {
          ++errors;
          continue;
        }
        const std::string& c = **r;
        if (c.size() < 1000 || c.find_first_not_of(c[0]) != std::string::npos) ++errors;
      }
    });
  }
  for (auto& w : writers) w.join();
  check(errors.load() == 0, "concurrent atomic writes and reads never see a mixture");
  WIN32_FIND_DATAW data;
  int entries = 0;
  HANDLE find = FindFirstFileW(utf16Ptr(platform::joinPath({dir, "*"})).c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      // Leaves out the entries for the folder itself and its parent, which Windows lists as one
      // and two dots.
      if (data.cFileName[0] != L'.') ++entries;
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  // The two entries are last_ip.txt and the folder last_ip.txtx made earlier in this test. The 180
  // concurrent writes must not have added a third.
  check(entries == 2, "no temporary file is left behind (" + std::to_string(entries) + " entries)");
  // The second call finds nothing to remove and must still succeed: the wanted state is that the
  // file is gone.
  check(!platform::removeFile(file) && !platform::removeFile(file), "remove, then remove again");
}

// The bounded read of a small settings file: only a regular file of at most the limit is read.
// A symbolic link or junction in the file's place is shown only where Wine can make one.
void boundedReads() {
  const std::string dir = platform::joinPath({tempRoot(), "bounded"});
  check(!platform::makeDirs(dir), "makeDirs for the bounded reads");
  // The three texts are woven into the refusals: the first names the file at the start, the second
  // is the advice after a refused kind of file, and the third ends the message about size. The
  // exact messages compared below show where each one goes.
  const platform::FileWording wording{"测试文件", "请删除它。", "太长。"};
  const std::string file = platform::joinPath({dir, "last_ip.txt"});
  const auto read = [&] { return platform::readSmallFileIfExists(file, 4096, wording); };
  // Turns a result into text that can be compared and printed. A successful read gives the word
  // read, which matches none of the expected refusals, so the error is not asked for when there is
  // none.
  const auto refusal = [](const Result<std::optional<std::string>>& r) {
    return r.ok() ? std::string("read") : r.error().message();
  };

  auto missing = read();
  check(missing.ok() && !missing->has_value(), "a missing file reads as missing");
  check(!platform::writeFileAtomic(file, std::string(4096, 'a')), "write 4096 bytes");
  auto atLimit = read();
  check(atLimit.ok() && atLimit->has_value() && (*atLimit)->size() == 4096,
        "a file of exactly the limit is read: " + refusal(atLimit));
  // One byte more than the limit is enough to be refused, while exactly 4096 bytes were read whole
  // above. The message names the real size, 4097, next to the limit.
  check(!platform::writeFileAtomic(file, std::string(4097, 'a')), "write 4097 bytes");
  auto tooLarge = read();
  check(refusal(tooLarge) == "测试文件 " + file + " 有 4097 字节，超过 4096 字节，太长。",
        "a file over the limit is refused: " + refusal(tooLarge));
  auto keyTooLarge = platform::readPrivateFileIfExists(file, 4096);
  check(refusal(keyTooLarge).starts_with("签名密钥设置 " + file + " 有 4097 字节"),
        "the key setting's read has the same limit: " + refusal(keyTooLarge));

  // The same path changes from a file to an empty folder here, so the reads that follow meet a
  // folder under the very name they expect a file at. The atomic write further down then has to
  // put a file back in its place.
  check(!platform::removeFile(file) && !platform::makeDirs(file), "a folder in the file's place");
  auto folder = read();
  check(refusal(folder) == "测试文件 " + file + " 不是普通文件，拒绝读取。请删除它。",
        "a folder is refused: " + refusal(folder));
  auto keyFolder = platform::readPrivateFileIfExists(file, 4096);
  check(refusal(keyFolder).find("不是普通文件") != std::string::npos,
        "the key setting's read refuses a folder: " + refusal(keyFolder));
  check(!platform::writeFileAtomic(file, "10.0.0.7"), "a save replaces the empty folder");
  auto saved = read();
  check(saved.ok() && saved->has_value() && **saved == "10.0.0.7",
        "the saved file reads back: " + refusal(saved));

  // A named pipe is the FIFO of Windows: refused at once, never waited on.
  const std::string pipe = "\\\\.\\pipe\\tavelo-unit-" + std::to_string(GetCurrentProcessId());
  // The server end stays open and nothing is written to it. A reader that took the pipe for a file
  // would wait for bytes that do not come and hang the whole run.
  HANDLE server = CreateNamedPipeW(utf16Ptr(pipe).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                   4096, 4096, 0, nullptr);
  check(server != INVALID_HANDLE_VALUE, "create a named pipe");
  auto piped = platform::readSmallFileIfExists(pipe, 4096, wording);
  check(refusal(piped).find("不是普通文件") != std::string::npos,
        "a named pipe is refused: " + refusal(piped));
  if (server != INVALID_HANDLE_VALUE) CloseHandle(server);

  const std::string target = platform::joinPath({dir, "target.txt"});
  const std::string link = platform::joinPath({dir, "link.txt"});
  check(!platform::writeFileAtomic(target, "10.0.0.9"), "write a link target");
  // Wine 8 answers CreateSymbolicLinkW with success without making a link: only a link the
  // system itself reports as a reparse point shows anything.
  const bool linked = CreateSymbolicLinkW(utf16Ptr(link).c_str(), utf16Ptr(target).c_str(),
                                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // GetFileAttributesW describes the link itself and not its target, so the reparse flag tells
  // whether a link was really made. The separate comparison with INVALID_FILE_ATTRIBUTES below is
  // needed because that value has all bits set and would pass the flag test for a name that does
  // not exist.
  const DWORD attributes = GetFileAttributesW(utf16Ptr(link).c_str());
  if (linked && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    auto followed = platform::readSmallFileIfExists(link, 4096, wording);
    check(refusal(followed).find("重解析点") != std::string::npos,
          "a symbolic link is refused: " + refusal(followed));
  } else {
    char made[64];
    std::snprintf(made, sizeof made, "(%d, attributes %lx)", linked ? 1 : 0,
                  static_cast<unsigned long>(attributes));
    skip(std::string("a symbolic link in the file's place: none made ") + made);
  }
}

void secrets() {
  const std::string plain = "tavelo-signing-key v1\n00ff\n";
  auto sealed = platform::protectSecret(plain);
  check(sealed.ok() && *sealed != plain && sealed->find("00ff") == std::string::npos,
        "DPAPI hides the setting");
  // Falls back to an empty text when sealing failed, so that a failure is reported by the checks
  // instead of reading a result that holds no value.
  auto opened = platform::unprotectSecret(sealed.ok() ? *sealed : "");
  check(opened.ok() && *opened == plain, "DPAPI opens it again");
  std::string damaged = sealed.ok() ? *sealed : "";
  damaged.resize(damaged.size() / 2);  // a cut file; Wine's DPAPI does not check the HMAC
  auto refused = platform::unprotectSecret(damaged);
  // Both ways out: the pairing view's button, and the console.
  check(!refused.ok() && refused.error().message().find("“重新创建密钥”") != std::string::npos &&
            refused.error().message().find("tavelo-key.exe generate --force") != std::string::npos,
        "a damaged blob is refused with the way out: " +
            (refused.ok() ? "opened, " + std::to_string(refused->size()) + " bytes"
                          : refused.error().message()));

  // Both buffers start out as zeros, so a source that reports success without writing would leave
  // them equal and fail the comparison. Two real draws of 32 bytes are equal with a chance of 1 in
  // 2 to the 256.
  std::uint8_t a[32] = {}, b[32] = {};
  check(!platform::randomBytes(a, sizeof a) && !platform::randomBytes(b, sizeof b) &&
            std::memcmp(a, b, sizeof a) != 0,
        "the random source gives fresh bytes");
}

std::wstring windowText(HWND window) {
  // GetWindowTextLengthW leaves out the terminator but GetWindowTextW writes one, hence the extra
  // unit. The text is then cut to the count really copied, which is 0 for an empty text and for a
  // failure.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  const int n = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return text;
}

bool styled(HWND window, LONG style) {
  // All bits of the mask must be set, so several styles can be asked for at once. For WS_VISIBLE
  // this reads the window's own flag; IsWindowVisible would answer false throughout, because the
  // test's parent window is never shown.
  return (GetWindowLongW(window, GWL_STYLE) & style) == style;
}

// A control's rectangle in its parent's coordinates.
RECT placeOf(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  // Screen coordinates go in, as the null source window says, and the rectangle is converted in
  // place as two points, its top left and bottom right corners.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void optionalFunctions() {
  // The real function's type is borrowed only to have a signature; the name does not exist in the
  // library. The object must be constructed without failing and simply report that it is
  // unavailable.
  api::OptionalSystemFunction<decltype(&::GetDpiForWindow)> missing(api::SystemLibrary::user32,
                                                                    "TaveloNoSuchFunction");
  check(!missing.available(), "a function the library lacks is unavailable, and nothing ends");
  api::OptionalSystemFunction<decltype(&::GetDpiForWindow)> present(api::SystemLibrary::user32,
                                                                    "GetDpiForWindow");
  check(present.available() && present(GetDesktopWindow()) > 0,
        "a function the library has is found and called");
}

// The names of the objects that keep one window per user: the user's own, the same on every
// start, in the session's namespace, and a mutex and a shared block that can both exist (two
// objects of different kinds cannot share a name).
void instanceNamesPerUser() {
  const auto sid = currentUserSid();
  check(sid.ok() && sid->rfind(L"S-1-", 0) == 0,
        "the user's SID as text: " +
            (sid.ok() ? platform::win::narrow(*sid) : sid.error().message()));
  // Everything below needs the SID's text, and a failed result holds none. The check above has
  // already counted the failure.
  if (!sid.ok()) return;
  const auto again = currentUserSid();
  check(again.ok() && *again == *sid, "the same SID on every call");
  const InstanceNames names = instanceNames(*sid);
  check(names.mutex == L"Local\\TaveloKeyboard-" + *sid, "the mutex is named for the user");
  check(names.block.rfind(L"Local\\", 0) == 0 && names.block.find(*sid) != std::wstring::npos,
        "the shared block is named for the user in the session's namespace");
  const InstanceNames other = instanceNames(L"S-1-5-21-1-2-3-1001");
  check(other.mutex != names.mutex && other.block != names.block,
        "another user's objects have other names");

  // Names of a user that never runs the program, so no start of it is touched.
  const InstanceNames trial = instanceNames(L"S-1-5-21-9-9-9-4242");
  // Both handles stay open until after the check. Closing the mutex first would free its name, and
  // a clash between the two names would no longer show.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, trial.mutex.c_str());
  HANDLE block =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, trial.block.c_str());
  check(mutex && block, "the mutex and the shared block exist side by side (error " +
                            std::to_string(GetLastError()) + ")");
  if (block) CloseHandle(block);
  if (mutex) CloseHandle(mutex);
}

// What a start does with the window record it reads, for each stage of its holder.
void startSteps() {
  // The holder's id in the low 32 bits, where older builds kept the id alone.
  check(packHolder({RecordStage::open, 0x89ABCDEF}) == 0x0000000289ABCDEFull,
        "the holder: its stage in the high 32 bits, its process id in the low ones");
  const RecordHolder back = unpackHolder(packHolder({RecordStage::closing, 0xFFFFFFFF}));
  check(back.stage == RecordStage::closing && back.processId == 0xFFFFFFFF,
        "the holder read back as written");

  struct Case {
    RecordStage stage;
    DWORD processId;
    bool windowLive;
    bool holderRunning;
    StartStep want;
    const char* what;
  };
  // Only a start that is still making its window looks at whether its holder runs: 42 running is
  // waited for, 42 gone is taken over. For the open stage a live window decides, and the same goes
  // for stage none, where the record holds a process id alone. Closing and unknown stages are
  // taken over even when the window is live, so nobody is sent to a window about to vanish.
  const Case cases[] = {
      {RecordStage::none, 0, false, false, StartStep::takeOver, "a new block is taken"},
      {RecordStage::starting, 42, false, true, StartStep::waitForWindow,
       "a start still making its window is waited for"},
      {RecordStage::starting, 42, false, false, StartStep::takeOver,
       "a start that ended before its window is taken over"},
      {RecordStage::open, 42, true, true, StartStep::bringForward,
       "an open window is brought forward"},
      {RecordStage::open, 42, false, false, StartStep::takeOver,
       "an open window that is gone (its process killed) is taken over"},
      {RecordStage::closing, 42, false, true, StartStep::takeOver,
       "a closed window whose process still ends is taken over"},
      {RecordStage::closing, 42, true, true, StartStep::takeOver,
       "a closing window is not brought forward, even while it still exists"},
      {RecordStage::none, 42, true, true, StartStep::bringForward,
       "an older build's open window is brought forward"},
      {RecordStage::none, 42, false, true, StartStep::takeOver,
       "an older build's closed window is taken over"},
      {static_cast<RecordStage>(7), 42, true, true, StartStep::takeOver,
       "a stage this build does not know is taken over"},
  };
  for (const Case& c : cases) {
    check(nextStartStep({c.stage, c.processId}, c.windowLive, c.holderRunning) == c.want, c.what);
  }
}

// The strip in a parent window that is never shown (its style tells what would show).
void noticeStrip() {
  WNDCLASSW parentClass{};
  parentClass.lpfnWndProc = DefWindowProcW;
  parentClass.hInstance = GetModuleHandleW(nullptr);
  parentClass.lpszClassName = L"TaveloUnitNoticeParent";
  RegisterClassW(&parentClass);
  // A child window needs a parent, but this one is left without WS_VISIBLE so that no window
  // appears during the run. Sizes, styles and messages work on it all the same.
  HWND parent = CreateWindowExW(0, parentClass.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 800,
                                600, nullptr, nullptr, parentClass.hInstance, nullptr);
  NoticeStrip strip;
  int closes = 0;
  int leaves = 0;
  // The two callbacks only count. They hold references to the local counters, so they must not be
  // called once this function has returned.
  check(!strip.create(parent, {.close = [&] { ++closes; }, .leave = [&] { ++leaves; }}),
        "the strip is made");
  HWND container = FindWindowExW(parent, nullptr, kNoticeWindowClass, nullptr);
  HWND first = FindWindowExW(container, nullptr, L"Static", nullptr);
  HWND details = FindWindowExW(container, nullptr, L"Edit", nullptr);
  // The count line has the same class as the first line, so it is found by searching on from that
  // one. A null start would find the first line again, which is why the search is made only when
  // there is one.
  HWND more = first ? FindWindowExW(container, first, L"Static", nullptr) : nullptr;
  HWND button = FindWindowExW(container, nullptr, L"Button", nullptr);
  if (!container || !first || !details || !more || !button) {
    check(false, "the strip has its container, two statics, an edit and a button");
    DestroyWindow(parent);
    return;
  }
  // The arguments are the width to fill and the greatest height allowed. The strip has to know
  // them before show, because the width decides where the text wraps.
  strip.fit(600, 400);
  check(strip.height() == 0 && !styled(container, WS_VISIBLE),
        "a new strip is hidden and takes no room");

  // The notice is given as whether it is open, its parts, and the number of later failures. The
  // first part becomes the plain line and the others together the technical lines, and with 0
  // later failures the count line stays hidden.
  strip.show({true, {"连接不到手机。", "POST /insert failed:\nsecond line", "third"}, 0});
  check(styled(container, WS_VISIBLE) && strip.height() > 0, "an open notice shows the strip");
  check(windowText(first) == L"连接不到手机。" && windowText(button) == L"关闭",
        "the first line and the close button read as given");
  check(windowText(details) == L"POST /insert failed:\r\nsecond line\r\nthird",
        "the technical lines break where their parts do and inside a part, as CRLF for the edit");
  check(styled(details, ES_READONLY | ES_MULTILINE) && !styled(more, WS_VISIBLE),
        "the technical lines are read-only; no count line without later failures");
  const int alone = strip.height();
  const RECT strip96 = placeOf(container);
  check(strip96.left == 0 && strip96.top == 0 && strip96.right == 600 &&
            strip96.bottom == strip.height(),
        "the strip spans the width given, from the top, as high as it says");
  const RECT text = placeOf(first);
  const RECT close = placeOf(button);
  check(text.right <= close.left && close.right <= 600 && placeOf(details).right <= close.left,
        "the text column ends left of the close button, which ends inside the strip");

  // Marks characters 2 to 5 so that the next show, which differs in the count alone, can be seen
  // to leave the edit's text alone. Setting the text again, even to the same words, would reset
  // the selection while a user is copying from it.
  SendMessageW(details, EM_SETSEL, 2, 5);
  strip.show({true, {"连接不到手机。", "POST /insert failed:\nsecond line", "third"}, 2});
  DWORD from = 0;
  DWORD to = 0;
  SendMessageW(details, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  check(windowText(more) == L"另有 2 个命令失败" && styled(more, WS_VISIBLE),
        "the count line shows the later failures");
  check(from == 2 && to == 5, "counting up leaves the technical lines and a selection in them");
  check(strip.height() > alone && placeOf(more).bottom <= strip.height(),
        "the strip grows to hold the count line");

  // Taken with the count line showing. It is the reference for the way back to 96 DPI and for the
  // last short notice, which must therefore carry the same text and the same count of 2.
  const int at96 = strip.height();
  strip.useDpi(192);
  // Asks for more than one and a half times the height and not for exactly twice, since text lines
  // need not scale to the exact pixel. The width stays at 600, so the button has to stay inside
  // although everything grew.
  check(strip.height() > at96 * 3 / 2 && placeOf(button).right <= 600,
        "at twice the DPI the text is larger and the strip higher: " + std::to_string(at96) +
            " -> " + std::to_string(strip.height()));
  strip.useDpi(96);
  check(strip.height() == at96, "back at 96 DPI the strip is as high as before");

  // However long the technical text, it scrolls in a box of at most three lines with a scroll
  // bar, all of it still there, and the strip is no higher than for three lines; a short text
  // again has neither the bar nor the room.
  strip.show({true, {"连接不到手机。", "one\ntwo\nthree"}, 0});
  const int threeLines = strip.height();
  const int threeLinesBox = placeOf(details).bottom - placeOf(details).top;
  check(!styled(details, WS_VSCROLL), "three short lines fit without a scroll bar");
  const std::string longReply = "POST /insert failed: 500 " + std::string(2048, 'x');
  // The first text is a single unbroken line that is too long only because it wraps; the second
  // has seven short lines that are too many by their breaks. Both must end in the same box as the
  // three-line notice measured above.
  for (const std::vector<std::string>& parts :
       {std::vector<std::string>{"手机拒绝了这条命令。", longReply},
        std::vector<std::string>{"手机拒绝了这条命令。", "a", "b", "c", "d", "e", "f", "g"}}) {
    strip.show({true, parts, 0});
    // The edit is looked up again after show, so the checks hold even if the control was replaced
    // by another one with a scroll bar. A handle taken before the call might then be stale.
    HWND box = FindWindowExW(container, nullptr, L"Edit", nullptr);
    const RECT at = box ? placeOf(box) : RECT{};
    check(box && styled(box, WS_VSCROLL | WS_VISIBLE) && at.bottom - at.top == threeLinesBox &&
              strip.height() == threeLines,
          "a technical text of " + std::to_string(parts.size() - 1) +
              " parts scrolls in three lines: box " + std::to_string(at.bottom - at.top) +
              " high (three lines: " + std::to_string(threeLinesBox) + "), strip " +
              std::to_string(strip.height()) + " (" + std::to_string(threeLines) + ")");
    // For the seven letters the floor is 13: the letters and at least one character for each of
    // the six breaks between them. For the long reply every one of its characters must still be
    // there.
    check(box && windowText(box).size() >= (parts.size() > 2 ? 13u : longReply.size()),
          "the scrolling box holds the whole text");
  }
  strip.show({true, {"连接不到手机。", "POST /insert failed:\nsecond line", "third"}, 2});
  // details is set anew because the key cases below send messages to it, and they must reach the
  // control that exists now.
  details = FindWindowExW(container, nullptr, L"Edit", nullptr);
  check(details && !styled(details, WS_VSCROLL) && strip.height() == at96,
        "a short text again: no scroll bar, the strip as high as before");
  strip.fit(600, 30);
  check(strip.height() == 30, "the strip never takes more than the height it is given");
  strip.fit(600, 400);

  struct KeyCase {
    HWND control;
    WPARAM key;
    int closes;
    int leaves;
    const char* what;
  };
  const KeyCase keys[] = {
      {button, VK_F6, 0, 1, "F6 on the button leaves for the page"},
      {button, VK_ESCAPE, 1, 0, "Esc on the button closes"},
      {button, VK_RETURN, 1, 0, "Enter on the button closes"},
      {details, VK_F6, 0, 1, "F6 in the technical lines leaves for the page"},
      {details, VK_ESCAPE, 1, 0, "Esc in the technical lines closes"},
      {details, VK_RETURN, 0, 0, "Enter in the technical lines does nothing"},
      {button, 'A', 0, 0, "a letter on the button does nothing"},
  };
  for (const KeyCase& k : keys) {
    closes = leaves = 0;
    // SendMessageW calls the control's window procedure directly, without focus or a message loop.
    // The keys must therefore be handled by the control itself; handling them in the loop's
    // dispatching would not pass here.
    SendMessageW(k.control, WM_KEYDOWN, k.key, 1);
    check(closes == k.closes && leaves == k.leaves, k.what);
  }
  closes = 0;
  SendMessageW(button, BM_CLICK, 0, 0);
  check(closes == 1, "a click on the button closes");

  // An empty notice is a closed one. Its height must go back to 0, as the page's area depends on
  // the room the strip reports.
  strip.show({});
  check(strip.height() == 0 && !styled(container, WS_VISIBLE), "a closed notice hides the strip");
  DestroyWindow(parent);
}

// The steps part of a typing script: what follows the typing function, between its last
// parentheses.
std::string stepsOf(const std::string& script) {
  // Searches from the end, because the typing function before the steps may hold the same two
  // characters. For f([1]) the match is at 1, and taking 6 - 1 - 2 = 3 characters from position 2
  // gives [1] without the closing parenthesis. A typed text that itself held this pair would be
  // cut in the wrong place, so the cases avoid it.
  const auto open = script.rfind("([");
  return open == std::string::npos ? "" : script.substr(open + 1, script.size() - open - 2);
}

void earlyKeys() {
  struct Typed {
    std::wstring units;  // WM_CHAR units in order; L'\x12' stands for Alt alone
    bool shift;
    const char* steps;
    const char* what;
  };
  // Control characters arrive as WM_CHAR delivers them: 0x0D for Enter, 0x0A for Ctrl+Enter, 0x08
  // for Backspace and 0x7F for Ctrl+Backspace. Dropped ones do not split the text, so a, Tab, Esc
  // and b still make one string. Two literals are split so that the letter after a hex escape is
  // not read as one of its digits.
  const Typed cases[] = {
      {L"ab c", false, R"(["ab c"])", "characters in a row are one text"},
      {L"a\rb", false, R"(["a",{"key":"Enter","shift":false},"b"])",
       "Enter is a key between texts"},
      {L"a\r", true, R"(["a",{"key":"Enter","shift":true}])", "Shift+Enter keeps its Shift"},
      {L"\n", false, R"([{"key":"Enter","shift":false}])", "Ctrl+Enter is taken for Enter"},
      {L"ab\bc", false, R"(["ab",{"key":"Backspace","shift":false},"c"])", "Backspace is a key"},
      {L"\x12x", false, R"([{"key":"Alt","shift":false},"x"])", "Alt alone is the mode key"},
      {L"a\t\x1b\x01\x7f"
       L"b",
       false, R"(["ab"])", "Tab, Esc, Ctrl+A, Ctrl+Backspace dropped"},
      {L"\u4f60\U0001F600<", false, R"(["你😀\u003c"])",
       "Chinese, a surrogate pair and markup-like text as one JSON string"},
      {L"\xd83d"
       L"a",
       false, "[\"\uFFFDa\"]", "a lone surrogate becomes U+FFFD"},
  };
  for (const Typed& t : cases) {
    EarlyKeys keys;
    // A wchar_t is one UTF-16 unit on Windows, so the emoji comes in as two calls, just as it does
    // in two WM_CHAR messages. The halves have to be joined again when the script is made.
    for (wchar_t unit : t.units) {
      if (unit == L'\x12') {
        keys.keepModeKey();
      } else {
        keys.keepCharacter(unit, t.shift);
      }
    }
    const std::string steps = stepsOf(keys.takeScript());
    check(steps == t.steps, std::string(t.what) + ": " + steps);
    // Taking the script empties the store but does not end the keeping; that needs stop. Keys
    // typed between the taking and the stop are thus still caught.
    check(keys.empty() && keys.keeping(), std::string(t.what) + ": taken, still keeping");
  }

  EarlyKeys keys;
  check(keys.keeping() && keys.empty(), "a new window keeps keys and has none");
  keys.keepCharacter(L'a', false);
  keys.stop();
  check(!keys.keeping() && keys.empty() && !keys.keepCharacter(L'b', false) && !keys.keepModeKey(),
        "once stopped nothing is kept and what was kept is dropped");

  EarlyKeys many;
  std::size_t kept = 0;
  // Each accepted unit adds 1, so the sum counts what was kept: the last ten calls must return
  // false and add nothing. The Enter tried afterwards shows that the limit holds for special keys
  // as well as for text.
  for (std::size_t i = 0; i < EarlyKeys::kMostUnits + 10; ++i)
    kept += many.keepCharacter(L'x', false);
  check(kept == EarlyKeys::kMostUnits && !many.keepCharacter(L'\r', false),
        "at most kMostUnits are kept");
  check(typingScript("[]").find("(steps) =>") != std::string::npos &&
            typingScript("[]").ends_with("([])"),
        "the script is the typing function applied to the steps");
}

// What each ProcessFailed kind calls for, the hang notice's life and the remakes' limit.
void processFailures() {
  using R = ProcessFailureReaction;
  // Kinds 0, 1 and 2 each have a reaction of their own. All others listed, among them the negative
  // one, which no valid kind uses, must fall through to none, so an unknown value does not tear
  // down a working page.
  const struct {
    std::int32_t kind;
    R reaction;
  } kinds[] = {{0, R::remakeViews}, {1, R::reloadPage}, {2, R::pageHangs}, {3, R::none},
               {4, R::none},        {5, R::none},       {6, R::none},      {7, R::none},
               {8, R::none},        {9, R::none},       {10, R::none},     {-1, R::none}};
  for (const auto& k : kinds) {
    check(reactionTo(k.kind) == k.reaction, "kind " + std::to_string(k.kind) + "'s reaction");
  }

  using std::chrono::seconds;
  // The time is handed in and not read from a clock, so waits of many seconds are tested without
  // sleeping. The starting point itself has no meaning; only the distances from it count.
  const ProcessClock::time_point t0{seconds(1000)};
  // Each step at t0 + at seconds: an "unresponsive" event, a page message, or the quiet check;
  // `changes` is whether the notice opens (events) or closes (messages, checks) then.
  enum What { event, message, quietCheck };
  // Each new event moves the quiet deadline. With events at 0 and 20 a check at 30 or 49 closes
  // nothing, the one at 50 closes the notice, and the one at 90 finds it already closed and
  // reports no change.
  const struct {
    const char* name;
    std::vector<std::tuple<What, int, bool>> steps;
  } hangs[] = {
      {"the first event opens, the repeats do not",
       {{event, 0, true}, {event, 5, false}, {event, 10, false}}},
      {"a message closes it once", {{event, 0, true}, {message, 1, true}, {message, 2, false}}},
      {"a new hang after a message opens again",
       {{event, 0, true}, {message, 1, true}, {event, 2, true}}},
      {"quiet for 30 s after the last event closes it",
       {{event, 0, true},
        {event, 20, false},
        {quietCheck, 30, false},
        {quietCheck, 49, false},
        {quietCheck, 50, true},
        {quietCheck, 90, false}}},
      {"a check without a hang closes nothing", {{quietCheck, 100, false}}},
      {"after the quiet close a new event opens again",
       {{event, 0, true}, {quietCheck, 30, true}, {event, 31, true}}},
      {"a message after the quiet close changes nothing",
       {{event, 0, true}, {quietCheck, 40, true}, {message, 41, false}}},
  };
  for (const auto& c : hangs) {
    HangWatch watch;
    bool ok = true;
    for (const auto& [what, at, changes] : c.steps) {
      const ProcessClock::time_point now = t0 + seconds(at);
      // The watch is called before the result is folded into ok, so every step runs and the later
      // ones see the state the case describes, even after a mismatch.
      const bool got = what == event     ? watch.unresponsive(now)
                       : what == message ? watch.responded()
                                         : watch.quietBy(now);
      ok = ok && got == changes;
    }
    check(ok, std::string("hang: ") + c.name);
  }
  HangWatch watch;
  watch.unresponsive(t0 + seconds(7));
  check(watch.hanging() && watch.quietAt() == t0 + seconds(37),
        "the quiet check is due 30 s after the last event");

  // The remakes at t0 + each second given: which are allowed.
  const struct {
    const char* name;
    std::vector<std::pair<int, bool>> takes;
  } budgets[] = {
      {"two in a minute, the third refused", {{0, true}, {10, true}, {20, false}}},
      {"refused ones do not count", {{0, true}, {1, true}, {2, false}, {3, false}, {60, true}}},
      {"a minute after the first, one more",
       {{0, true}, {30, true}, {59, false}, {60, true}, {61, false}, {90, true}}},
      {"far apart, always", {{0, true}, {100, true}, {200, true}, {300, true}}},
  };
  for (const auto& c : budgets) {
    RemakeBudget budget;
    bool ok = true;
    // After a mismatch the remaining takes are not made, as ok already decides the case. The
    // budget is fresh for each case, so nothing carries over.
    for (const auto& [at, allowed] : c.takes) ok = ok && budget.take(t0 + seconds(at)) == allowed;
    check(ok, std::string("remakes: ") + c.name);
  }
}

}  // namespace

int main() {
  callbackObjects();
  comCalls();
  navigationIds();
  windowFit();
  runtimeVersions();
  runtimeFolders();
  keyIdFromEnvironment();
  textConversion();
  paths();
  files();
  boundedReads();
  secrets();
  optionalFunctions();
  instanceNamesPerUser();
  startSteps();
  noticeStrip();
  earlyKeys();
  processFailures();
  std::printf("%d passed, %d failed, %d skipped\n", passed, failedCount, skipped);
  // The exit code tells a calling script the outcome without reading the output: 0 when no check
  // failed, even if some were skipped, else 1.
  return failedCount == 0 ? 0 : 1;
}
