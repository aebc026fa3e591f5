// Test helper run under Wine: starts a program, watches its windows while it runs and reports
// what a person would see: the main window's titles and outer size, and every message box
// (class #32770) with its caption and text, which it then closes with OK.
//
//   window_probe --out FILE [--unset VAR]... [--close-after-boxes N] [--leave-boxes]
//                [--hold-boxes-until PATH] [--alert-files PREFIX] [--timeout MS] -- PROGRAM
//
// --hold-boxes-until leaves every box open until PATH exists, then closes them as usual.
// --alert-files creates the file PREFIX<N> once the program's Nth alert has been written down,
// so that a script in the program can wait for it.
// Lines written to FILE (UTF-8): "title\t<ms>\t<text>", "size\t<w>x<h>" and
// "placement\t<window rect>\t<work area of its monitor>" (once the window is first visible;
// rectangles as left,top,right,bottom),
// "box\t<ms>\t<caption>\t<text with \n for line breaks>", "closing\t<ms>\t<title>",
// "windowGone\t<ms>", "mostBoxes\t<n>" (the most boxes that existed at one time),
// "alert\t<ms>\t<class>\t<name>\t<object>,<child>" for each EVENT_SYSTEM_ALERT the program raises
// (as a screen reader hears it through an out-of-context WinEvent hook: the window's class, its
// text, which names its client area, and the object ids), then "exit\t<code>" or "timeout".
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  const int len = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), len,
                      nullptr, nullptr);
  return out;
}

std::wstring textOf(HWND window) {
  wchar_t buffer[8192];
  const int n = InternalGetWindowText(window, buffer, 8192);
  return std::wstring(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

std::wstring classOf(HWND window) {
  wchar_t buffer[256];
  const int n = GetClassNameW(window, buffer, 256);
  return std::wstring(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

std::string escaped(const std::wstring& text) {
  std::string out;
  for (char c : utf8(text)) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string rectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

struct Found {
  std::vector<HWND> mainWindows;
  std::vector<HWND> boxes;
  DWORD pid;
};

BOOL CALLBACK collect(HWND window, LPARAM param) {
  auto* found = reinterpret_cast<Found*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != found->pid) return TRUE;
  const std::wstring cls = classOf(window);
  if (cls == L"TaveloKeyboardWebViewWindow") found->mainWindows.push_back(window);
  // Hidden ones too: a box that Wine has not shown yet still holds its text.
  if (cls == L"#32770") found->boxes.push_back(window);
  return TRUE;
}

BOOL CALLBACK collectStatic(HWND child, LPARAM param) {
  auto* texts = reinterpret_cast<std::vector<std::wstring>*>(param);
  if (classOf(child) == L"Static") {
    std::wstring t = textOf(child);
    if (!t.empty()) texts->push_back(t);
  }
  return TRUE;
}

// What the WinEvent hook needs: it is called back on this thread while it takes messages.
struct Alerts {
  FILE* report = nullptr;
  std::wstring filePrefix;
  int seen = 0;
  LARGE_INTEGER freq{};
  LARGE_INTEGER start{};
};
Alerts alerts;

std::string msSince(const LARGE_INTEGER& start, const LARGE_INTEGER& freq) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f",
                static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 /
                    static_cast<double>(freq.QuadPart));
  return text;
}

void CALLBACK alertSeen(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD) {
  const std::string text = "alert\t" + msSince(alerts.start, alerts.freq) + "\t" +
                           utf8(classOf(window)) + "\t" + escaped(textOf(window)) + "\t" +
                           std::to_string(object) + "," + std::to_string(child) + "\n";
  std::fputs(text.c_str(), alerts.report);
  std::fflush(alerts.report);
  ++alerts.seen;
  if (!alerts.filePrefix.empty()) {
    const std::wstring path = alerts.filePrefix + std::to_wstring(alerts.seen);
    if (FILE* mark = _wfopen(path.c_str(), L"wb")) std::fclose(mark);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring out;
  std::vector<std::wstring> unset;
  int closeAfterBoxes = -1;
  bool leaveBoxes = false;
  std::wstring holdUntil;
  DWORD timeoutMs = 60000;
  std::wstring command;
  for (int i = 1; i < argc; ++i) {
    const std::wstring a = argv[i];
    if (a == L"--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == L"--unset" && i + 1 < argc) {
      unset.push_back(argv[++i]);
    } else if (a == L"--close-after-boxes" && i + 1 < argc) {
      closeAfterBoxes = _wtoi(argv[++i]);
    } else if (a == L"--hold-boxes-until" && i + 1 < argc) {
      holdUntil = argv[++i];
    } else if (a == L"--alert-files" && i + 1 < argc) {
      alerts.filePrefix = argv[++i];
    } else if (a == L"--leave-boxes") {
      leaveBoxes = true;
    } else if (a == L"--timeout" && i + 1 < argc) {
      timeoutMs = static_cast<DWORD>(_wtoi(argv[++i]));
    } else if (a == L"--") {
      for (++i; i < argc; ++i)
        command += (command.empty() ? L"\"" : L" \"") + std::wstring(argv[i]) + L"\"";
    }
  }
  FILE* report = _wfopen(out.c_str(), L"wb");
  if (!report || command.empty()) return 2;
  auto line = [&](const std::string& text) {
    std::fputs((text + "\n").c_str(), report);
    std::fflush(report);
  };

  for (const auto& name : unset) SetEnvironmentVariableW(name.c_str(), nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  LARGE_INTEGER freq, start;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&start);
  // Started suspended so that the hook is in place before the program can raise anything.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      nullptr, &si, &pi)) {
    line("startFailed\t" + std::to_string(GetLastError()));
    return 3;
  }
  alerts.report = report;
  alerts.freq = freq;
  alerts.start = start;
  const HWINEVENTHOOK alertHook =
      SetWinEventHook(EVENT_SYSTEM_ALERT, EVENT_SYSTEM_ALERT, nullptr, alertSeen, pi.dwProcessId, 0,
                      WINEVENT_OUTOFCONTEXT);
  ResumeThread(pi.hThread);
  auto elapsed = [&] { return msSince(start, freq); };
  // Waits up to `ms` for the program to end, handing the hook its calls meanwhile.
  auto ended = [&](DWORD ms) {
    const bool done =
        MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, ms, QS_ALLINPUT) == WAIT_OBJECT_0;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    return done;
  };

  std::wstring lastTitle;
  bool sizeReported = false, sawWindow = false, gone = false;
  int boxesClosed = 0;
  std::size_t mostBoxes = 0;
  std::set<HWND> reported;
  std::set<HWND> closedBoxes;
  DWORD closeAt = 0;
  auto closeBox = [&](HWND box) {
    if (leaveBoxes) return;
    closedBoxes.insert(box);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ++boxesClosed;
    if (closeAfterBoxes >= 0 && boxesClosed >= closeAfterBoxes) {
      closeAt = GetTickCount() + 400;  // let the title settle first
    }
  };
  const DWORD began = GetTickCount();
  for (;;) {
    if (ended(5)) break;
    if (GetTickCount() - began > timeoutMs) {
      line("timeout");
      TerminateProcess(pi.hProcess, 99);
      WaitForSingleObject(pi.hProcess, 5000);
      break;
    }
    Found found{{}, {}, pi.dwProcessId};
    EnumWindows(collect, reinterpret_cast<LPARAM>(&found));
    if (!found.mainWindows.empty()) {
      HWND mainWindow = found.mainWindows.front();
      sawWindow = true;
      const std::wstring title = textOf(mainWindow);
      if (title != lastTitle) {
        lastTitle = title;
        line("title\t" + elapsed() + "\t" + utf8(title));
      }
      // Read once the window is shown: the program places it before showing it.
      if (!sizeReported && IsWindowVisible(mainWindow)) {
        RECT r{};
        GetWindowRect(mainWindow, &r);
        line("size\t" + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(mainWindow, MONITOR_DEFAULTTONEAREST), &monitor);
        line("placement\t" + rectText(r) + "\t" + rectText(monitor.rcWork));
        sizeReported = true;
      }
      if (closeAt && GetTickCount() >= closeAt && found.boxes.empty()) {
        line("closing\t" + elapsed() + "\t" + utf8(title));
        PostMessageW(mainWindow, WM_CLOSE, 0, 0);
        closeAt = 0;
        closeAfterBoxes = -1;
      }
    } else if (sawWindow && !gone) {
      gone = true;
      line("windowGone\t" + elapsed());
    }
    mostBoxes = std::max(mostBoxes, found.boxes.size());
    const bool holding =
        !holdUntil.empty() && GetFileAttributesW(holdUntil.c_str()) == INVALID_FILE_ATTRIBUTES;
    for (HWND box : found.boxes) {
      if (reported.count(box)) {
        if (!holding && !closedBoxes.count(box)) closeBox(box);
        continue;
      }
      std::vector<std::wstring> texts;
      EnumChildWindows(box, collectStatic, reinterpret_cast<LPARAM>(&texts));
      if (texts.empty()) continue;  // not filled in yet
      reported.insert(box);
      std::wstring text;
      for (const auto& t : texts) text += (text.empty() ? L"" : L"\n--\n") + t;
      line("box\t" + elapsed() + "\t" + utf8(textOf(box)) + "\t" + escaped(text));
      if (!holding) closeBox(box);
    }
  }
  if (alertHook) UnhookWinEvent(alertHook);
  line("mostBoxes\t" + std::to_string(mostBoxes));
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  line("exit\t" + std::to_string(code));
  std::fclose(report);
  return 0;
}
