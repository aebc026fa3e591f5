#!/usr/bin/env python3
"""The Windows program under Wine, with the stand-in WebView2Loader.dll: start-up, the
WebView2 creation chain with each step failing in turn, page messages that reach a real
loopback device, and the shell's messages, read from the real message boxes and window titles
by window_probe.exe and from the notice strip's controls by the stand-in, with keys sent where
the Win32 focus is; and the program's page itself in headless Chromium behind the stand-in
(chromium_bridge.mjs), used with real keys. Called by scripts/lib/windows-tests.sh inside Xvfb
with a prepared WINEPREFIX; prints one line per case ("ok", "FAIL" or "SKIP") and a closing
"N passed, M failed, K skipped"."""
import argparse
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import traceback
import threading
import time
import urllib.request
import zipfile
from pathlib import Path

from chromium_bridge_client import BridgeError, ChromiumBridge

APP = "Tavelo键盘.exe"
TITLE = "Tavelo键盘"
ENV_READY = f"{TITLE} - WebView2 environment ready"
CONTROLLER_READY = f"{TITLE} - WebView2 controller ready"
WEBVIEW_READY = f"{TITLE} - WebView2 webview ready"
LOADING = f"{TITLE} - loading html"
RETRYING = f"{TITLE} - 手机未响应，正在重试…"
BUSY = f"{TITLE} - 手机暂时无法处理，正在重试…"
RUNTIME_MISSING = (
    "未检测到 Microsoft Edge WebView2 Runtime。\n\nTavelo键盘 需要 WebView2 Runtime 才能显示界面。"
    "\n\n请安装 Microsoft Edge WebView2 Runtime 后重新打开程序：\n"
    "https://developer.microsoft.com/microsoft-edge/webview2/")
UNESCAPE = {"n": "\n", "r": "\r", "t": "\t"}
MENU_ITEM = "显示配对二维码…"
RUNNING = "Tavelo键盘 正在运行，请先关闭它。"
# The first lines of failure notices, above the technical text, with the window's own steps.
COMMAND_REFUSED = "手机拒绝了这条命令。"
SIGNATURE_REFUSED = ("手机没有接受这台电脑的签名。请在手机上重新扫描配对二维码："
                     "点窗口左上角的图标，选“显示配对二维码…”。")
NO_KEY = "还没有签名密钥。创建密钥并和手机配对：点窗口左上角的图标，选“显示配对二维码…”。"
CLOSE_TEXT = "关闭"
EMPTY_ADDRESS = "IP地址不能为空"
# What the strip says about the web views' own processes.
PAGE_HANGS = "页面没有响应，正在等待…"
PAGE_RELOADED = "页面出错，已重新载入；请检查手机上的文字。"
REMAKE_LIMIT = ("显示页面的 WebView2 进程一分钟内多次退出，无法再自动恢复。"
                "请关闭 Tavelo键盘 后重新打开。")
MENU_ID = 0x0110
# How long a start may take before the probe ends it as hung. Every case waits for the program
# to end (or for what it shows), never for a time; on a loaded machine Wine alone can take tens
# of seconds to start a program and show its first box, so the guard is far beyond that.
HANG_GUARD_MS = 240000

passed = 0
failed = 0
skipped = 0
measurements = {}


def report(name, problems):
    global passed, failed
    if problems:
        failed += 1
        print(f"FAIL {name}")
        for p in problems:
            print(f"     {p}")
    else:
        passed += 1
        print(f"ok   {name}")
    sys.stdout.flush()


def skip(name, why):
    global skipped
    skipped += 1
    print(f"SKIP {name}: {why}")
    sys.stdout.flush()


def expect(problems, ok, text):
    if not ok:
        problems.append(text)


def winpath(path):
    return "Z:" + str(path).replace("/", "\\")


def unescape(text):
    return re.sub(r"\\(.)", lambda m: UNESCAPE.get(m.group(1), m.group(1)), text)


class Event(tuple):
    """One line of the stand-in's log as (ms, name, detail fields); `view` is the number of the
    web view it belongs to (1, 2, ... in the order the program made them; 0 for none), taken
    from a last field "view=N"."""

    def __new__(cls, ms, name, detail):
        view = 0
        if detail and re.fullmatch(r"view=\d+", detail[-1]):
            view = int(detail[-1][5:])
            detail = detail[:-1]
        event = super().__new__(cls, (ms, name, detail))
        event.view = view
        return event


class Run:
    """One start of the program through window_probe.exe, with what the probe saw and what
    the stand-in logged."""

    def __init__(self, probe_lines, log_lines, page, pages=(), ready=None):
        self.titles = []
        self.boxes = []
        self.size = None
        self.placement = None  # (window rect, work area), each [left, top, right, bottom]
        self.exit = None
        self.timeout = False
        self.launch_problem = None  # set by Harness.start when Wine never ran the probe
        self.closing_title = None
        self.title_times = []
        self.icon = None
        self.alerts = []  # each EVENT_SYSTEM_ALERT: {"class", "name", "ids": "object,child"}
        for line in probe_lines:
            f = line.split("\t")
            if f[0] == "title" and f[2] == "":
                continue  # read while the window was being destroyed: it never has no title
            if f[0] == "title":
                self.titles.append(f[2])
                self.title_times.append((float(f[1]), f[2]))
            elif f[0] == "box":
                text = unescape(f[3])
                self.boxes.append({"ms": float(f[1]), "caption": f[2], "text": text})
            elif f[0] == "size":
                self.size = f[1]
            elif f[0] == "placement":
                self.placement = tuple([int(v) for v in r.split(",")] for r in f[1:3])
            elif f[0] == "exit":
                self.exit = int(f[1])
            elif f[0] == "timeout":
                self.timeout = True
            elif f[0] == "closing":
                self.closing_title = f[2]
            elif f[0] == "alert":
                self.alerts.append({"class": f[2], "name": unescape(f[3]), "ids": f[4]})
        self.events = []
        for line in log_lines:
            f = line.split("\t")
            self.events.append(Event(float(f[0]), f[1], f[2:] if len(f) > 2 else []))
        icons = self.event("icon")
        self.icon = dict(kv.split("=") for kv in icons[0][2]) if icons else None
        self.page = page
        self.pages = list(pages)  # every NavigateToString text, in order
        self.ready = ready  # what the program wrote to TAVELO_TEST_READY_FILE, None for nothing
        self.probe_text = "\n".join(probe_lines)

    def event(self, name, view=None):
        """The events of that name, of one web view when `view` is given."""
        return [e for e in self.events if e[1] == name and (view is None or e.view == view)]

    def pages_of(self, view):
        """The texts the program handed to that web view's NavigateToString, in order."""
        numbers = [int(dict(f.split("=", 1) for f in e[2])["page"])
                   for e in self.event("navigateToString", view)]
        return [self.pages[n - 1] if n <= len(self.pages) else None for n in numbers]

    def views(self):
        """Each "views" line the stand-in logged: {"top": N, "focus": N, "shown": {view: 0|1}}."""
        out = []
        for e in self.event("views"):
            fields = dict(f.split("=", 1) for f in e[2])
            shown = dict(map(int, kv.split(":")) for kv in fields["shown"].split(",") if kv)
            out.append({"top": int(fields["top"]), "focus": int(fields["focus"]), "shown": shown})
        return out

    def notices(self):
        """Each "notice" line the stand-in logged, as a dict: shown, the strip's and each
        visible view's rectangle in client coordinates, the client size, the window's outer
        size, and the strip's visible texts: first (the first line), details (the technical
        lines), more (the count line, None without one) and button; with the technical lines'
        box (editBox, editScroll 0|1, editLines) while it shows."""
        out = []
        for e in self.event("notice"):
            n = {"shown": False, "strip": None, "client": None, "window": None, "views": {},
                 "statics": [], "details": None, "button": None, "editBox": None,
                 "editScroll": None, "editLines": None}
            for field in e[2]:
                key, _, value = field.partition("=")
                if key == "shown":
                    n["shown"] = value == "1"
                elif key in ("strip", "client", "window", "editBox"):
                    n[key] = [int(v) for v in value.split(",")]
                elif key in ("editScroll", "editLines"):
                    n[key] = int(value)
                elif re.fullmatch(r"view\d+", key):
                    n["views"][int(key[4:])] = [int(v) for v in value.split(",")]
                elif key == "Static":
                    n["statics"].append(unescape(value))
                elif key == "Edit":
                    n["details"] = unescape(value).replace("\r\n", "\n")
                elif key == "Button":
                    n["button"] = unescape(value)
            n["first"] = n["statics"][0] if n["statics"] else None
            n["more"] = n["statics"][1] if len(n["statics"]) > 1 else None
            out.append(n)
        return out

    def focus_moves(self):
        """(view, reason) of each MoveFocus, a repeat of the one before left out: hiding the
        pairing view's focused window hands the keyboard to the main window, which gives it
        to the input page as well as the host's own call does."""
        moves = [(e.view, e[2][0]) for e in self.event("moveFocus")]
        return [m for i, m in enumerate(moves) if i == 0 or moves[i - 1] != m]

    def index(self, name, *detail, view=None, start=0):
        """The position in events of the first event at or after `start` of that name whose
        detail begins with `detail`; None if there is none."""
        for i in range(start, len(self.events)):
            e = self.events[i]
            if e[1] == name and tuple(e[2][:len(detail)]) == detail and \
                    (view is None or e.view == view):
                return i
        return None

    def starts(self, view):
        """(own|foreign, allowed|cancelled) of each NavigationStarting of that web view."""
        return [e[2][:2] for e in self.event("navigationStarting", view)]

    def title_at(self, when):
        for _, name, detail in self.events:
            if name == "title" and detail and detail[0] == when:
                return detail[1] if len(detail) > 1 else ""
        return None

    def box_texts(self):
        return [b["text"] for b in self.boxes]


class Harness:
    def __init__(self, args):
        self.build = Path(args.build).resolve()
        self.dist = Path(args.dist).resolve()
        self.native = Path(args.native).resolve()
        self.work = Path(args.work).resolve()
        self.env = dict(os.environ)
        self.env.update({"WINEDEBUG": "-all", "LANG": "C.UTF-8"})
        self.app = self.work / "app"
        self.noloader = self.work / "no-loader"
        self.bare = self.work / "no-resources"
        self.bare_icon = self.work / "no-resources-icon-file"
        for folder, with_loader, exe in ((self.app, True, self.dist / APP),
                                         (self.noloader, False, self.dist / APP),
                                         (self.bare, True, self.build / "bin" / "no-resources.exe"),
                                         (self.bare_icon, True,
                                          self.build / "bin" / "no-resources.exe")):
            folder.mkdir(parents=True, exist_ok=True)
            shutil.copy(exe, folder / APP)
            shutil.copy(self.build / "bin" / "window_probe.exe", folder)
            if with_loader:
                shutil.copy(self.build / "stand-in" / "WebView2Loader.dll", folder)
        self.partial = self.work / "partial-loader"
        self.importing = self.work / "loader-importing-winhttp"
        for folder, loader in ((self.partial, "stand-in-partial"),
                               (self.importing, "stand-in-system-import")):
            folder.mkdir()
            shutil.copy(self.dist / APP, folder / APP)
            shutil.copy(self.build / "bin" / "window_probe.exe", folder)
            shutil.copy(self.build / loader / "WebView2Loader.dll", folder)
        shutil.copy(self.dist / "tavelo-key.exe", self.app)
        shutil.copy(self.build / "generated" / "icon" / "tavelo.ico", self.bare_icon / "AppIcon.ico")
        self.case = 0
        self.servers = []
        self.public_key = None
        self.appdata = self.windows_folder("%AppData%")
        self.localappdata = self.windows_folder("%LocalAppData%")

    def wine(self, *args, env=None, timeout=120, stdin=None, cwd=None):
        return subprocess.run(["wine", *args], env=env or self.env, timeout=timeout,
                              capture_output=True, input=stdin, cwd=cwd)

    def windows_folder(self, variable):
        out = self.wine("cmd", "/c", "echo", variable).stdout.decode().strip()
        unix = subprocess.run(["winepath", "-u", out], env=self.env, capture_output=True,
                              text=True).stdout.strip()
        return out, Path(unix)

    def start(self, fail="", options="", script=(), probe=(), folder=None, timeout=HANG_GUARD_MS,
              bridge="", cwd=None, wine_env=None):
        """One start of the program from `folder` (default: h.app, beside the stand-in loader)
        with the current folder `cwd` (default: the harness's own); `wine_env` replaces
        variables of the harness's environment (another display and prefix, say). The run
        ends when the program does; `timeout` only turns a hang into a failure."""
        self.case += 1
        d = self.work / f"case{self.case}"
        d.mkdir()
        (d / "script.txt").write_text("\n".join(script) + "\n", encoding="utf-8")
        env = dict(self.env)
        env.update(wine_env or {})
        env.update({
            "TAVELO_TEST_READY_FILE": winpath(d / "ready"),
            "TAVELO_STANDIN_LOG": winpath(d / "log.txt"),
            "TAVELO_STANDIN_PAGE": winpath(d / "page.html"),
            "TAVELO_STANDIN_SCRIPT": winpath(d / "script.txt"),
            "TAVELO_STANDIN_FAIL": fail,
            "TAVELO_STANDIN_OPTIONS": options,
            "TAVELO_STANDIN_BRIDGE": bridge,
        })
        folder = folder or self.app
        read = lambda p: p.read_text(encoding="utf-8").splitlines() if p.exists() else []
        # The probe creates its file before it starts the program, so a missing file means Wine
        # never ran the probe and nothing of the case has happened yet: that launch is tried
        # again, as is one where the probe's CreateProcess failed (a loaded wineserver now and
        # then answers ERROR_INTERNAL_ERROR), since the program did not run either. Wine's own
        # words are kept for the report whenever the probe wrote nothing.
        launch_problem = None
        for attempt in range(3):
            # Wine's output goes to a file, not a pipe: a pipe is read until every process
            # holding it has gone, and a process Wine starts on the program's behalf (or a
            # program process that lingers on the Unix side after it has ended for Windows)
            # keeps it open long after the probe has seen the program end.
            with open(d / "wine-output.txt", "wb") as output:
                done = subprocess.run(
                    ["wine", str(folder / "window_probe.exe"), "--out", winpath(d / "probe.txt"),
                     "--timeout", str(timeout), *probe, "--", winpath(folder / APP)],
                    env=env, timeout=timeout / 1000 + 60, cwd=cwd, stdin=subprocess.DEVNULL,
                    stdout=output, stderr=subprocess.STDOUT)
            lines = read(d / "probe.txt")
            never_started = len(lines) == 1 and lines[0].startswith("startFailed\t")
            if lines and not never_started:
                break
            if never_started:
                launch_problem = f"the probe could not start the program: {lines[0]}"
                if attempt < 2:
                    (d / "probe.txt").unlink()
            else:
                said = (d / "wine-output.txt").read_bytes().decode("utf-8", "replace")
                launch_problem = (f"the probe wrote nothing (wine exit {done.returncode}): " +
                                  said.strip()[-800:])
            print(f"note: case {self.case}, attempt {attempt + 1}: {launch_problem}", flush=True)
            if (d / "probe.txt").exists():
                break  # the probe ran and may have started the program: no second start
        page = (d / "page.html").read_bytes() if (d / "page.html").exists() else None
        pages = []
        while (d / f"page.html.{len(pages) + 1}").exists():
            pages.append((d / f"page.html.{len(pages) + 1}").read_bytes())
        ready = (d / "ready").read_text() if (d / "ready").exists() else None
        run = Run(read(d / "probe.txt"), read(d / "log.txt"), page, pages, ready)
        if not read(d / "probe.txt"):
            run.launch_problem = launch_problem
        return run

    def next_folder(self):
        """The folder the next start() writes to, for a case that reads it while the program
        runs on another thread."""
        return self.work / f"case{self.case + 1}"

    def key_file(self):
        return self.appdata[1] / "tavelokeyboard" / "signing-key"

    def native_page(self, *args):
        """tavelo-page's text for a profile with no key and the address saved under %AppData%."""
        self.case += 1
        xdg = self.work / f"xdg{self.case}"
        (xdg / "tavelokeyboard").mkdir(parents=True)
        saved = self.appdata[1] / "tavelokeyboard" / "last_ip.txt"
        if saved.exists():
            shutil.copy(saved, xdg / "tavelokeyboard" / "last_ip.txt")
        env = {k: v for k, v in os.environ.items() if not k.startswith("TAVELO_")}
        return subprocess.run([str(self.native / "tavelo-page"), *args], capture_output=True,
                              env={**env, "XDG_CONFIG_HOME": str(xdg)}).stdout

    def server(self, *args):
        """Starts a loopback service; returns (port, log path, process)."""
        self.case += 1
        d = self.work / f"server{self.case}"
        d.mkdir()
        port_file = d / "port"
        log = d / "log.jsonl"
        proc = subprocess.Popen([sys.executable, *args, "--port-file", str(port_file), "--log",
                                 str(log)] if args[0].endswith(".py") else list(args),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.servers.append(proc)
        if args[0].endswith(".py"):
            for _ in range(200):
                if port_file.exists() and port_file.read_text():
                    return int(port_file.read_text()), log, proc
                time.sleep(0.05)
            raise RuntimeError("scripted device did not start")
        line = proc.stdout.readline()
        m = re.search(r":(\d+)\s*$", line)
        if not m:
            raise RuntimeError(f"tavelo-device did not start: {line}")
        return int(m.group(1)), None, proc

    def stop_servers(self):
        for p in self.servers:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


def common_exit(problems, run, no_window=False):
    expect(problems, not run.timeout, "the program did not end in time")
    expect(problems, run.exit == 0, f"exit status {run.exit}" +
           (f"; {run.launch_problem}" if run.launch_problem else ""))
    if no_window:
        expect(problems, not run.titles, f"a window appeared: {run.titles}")
    for b in run.boxes:
        expect(problems, b["caption"] == TITLE, f"box caption {b['caption']!r}")
    unexpected = run.event("unexpected")
    expect(problems, not unexpected, f"the host called something the runtime lacks: {unexpected}")


def resources(h):
    """The executable's icon group, version block and manifest, read back with wrestool."""
    exe = h.dist / APP

    def resource(kind, name=None):
        args = ["wrestool", "-x", "--raw", f"--type={kind}"] + ([f"--name={name}"] if name else [])
        return subprocess.run(args + [str(exe)], capture_output=True).stdout

    p = []
    group = resource(14, 1)
    expect(p, group[:6] == struct.pack("<3H", 0, 1, 6), f"icon group header {group[:6]!r}")
    for k, size in enumerate((256, 128, 64, 48, 32, 16)):
        w, hgt, _, _, planes, bits, length, ident = struct.unpack(
            "<BBBBHHIH", group[6 + 14 * k:20 + 14 * k])
        expect(p, (w or 256, hgt or 256, bits, ident) == (size, size, 32, k + 1),
               f"image {k + 1}: {w}x{hgt} {bits} bpp id {ident}")
        image = resource(3, k + 1)
        expect(p, image.startswith(b"\x89PNG") and len(image) == length,
               f"image {k + 1} is not the PNG the group names")
    report("icon group 1: six 32-bit PNG images, 256 to 16 pixels, ids 1 to 6", p)

    p = []
    version = resource(16, 1)
    at = version.find(struct.pack("<I", 0xFEEF04BD))
    fixed = struct.unpack("<13I", version[at:at + 52]) if at >= 0 else (0,) * 13
    # signature, struct version, file ms/ls, product ms/ls, flags mask, flags, OS, type, subtype
    expect(p, fixed[2:6] == (0, 0, 0, 0), f"versions {fixed[2:6]}")
    expect(p, fixed[7] == 0 and fixed[8] == 0x00040004 and fixed[9] == 1,
           f"flags {fixed[7]:#x}, OS {fixed[8]:#x}, type {fixed[9]}")
    text = version.decode("utf-16-le", "replace")
    for key, value in (("FileDescription", TITLE), ("ProductName", TITLE),
                       ("OriginalFilename", APP)):
        expect(p, f"{key}\0" in text and f"\0{value}\0" in text.split(key, 1)[-1][:40],
               f"{key} is not {value!r}")
    expect(p, "040904B0" in text and struct.pack("<HH", 0x0409, 1200) in version,
           "language 0x0409 with code page 1200")
    report("version block: Tavelo键盘, 0.0.0.0, VOS_NT_WINDOWS32, VFT_APP, 0409/1200", p)

    p = []
    manifest = resource(24, 1).decode("utf-8", "replace")
    for piece in ("35138b9a-5d96-4fbd-8e2d-a2440225f93a", "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
                  "1f676c76-80e1-4239-95bb-83d0f6d0da78", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",
                  ">true</dpiAware>", ">permonitorv2,system</dpiAwareness>",
                  'level="asInvoker" uiAccess="false"', 'name="Microsoft.Windows.Common-Controls" '
                  'version="6.0.0.0"'):
        expect(p, piece in manifest, f"manifest lacks {piece}")
    expect(p, "<assemblyIdentity" not in manifest.split("<dependency>")[0],
           "the manifest names an identity of its own")
    report("manifest: Windows 7 to 10/11, per-monitor v2 DPI, asInvoker, Common Controls 6", p)


def unit_tests(h):
    """windows_unit_tests.exe counts its own checks; they join this run's totals."""
    out = h.wine(str(h.build / "bin" / "windows_unit_tests.exe"), timeout=120)
    text = out.stdout.decode("utf-8", "replace").replace("\r\n", "\n")  # a Windows console's
    m = re.search(r"^(\d+) passed, (\d+) failed, (\d+) skipped$", text, re.MULTILINE)
    global passed, failed, skipped
    if not m:
        failed += 1
        print("FAIL windows_unit_tests.exe ran to no summary\n" + text + out.stderr.decode())
        return
    ran, broke, left = (int(g) for g in m.groups())
    passed += ran
    failed += broke
    skipped += left
    for line in text.splitlines():
        if line.startswith(("FAIL", "SKIP")):
            print(f"     {line}")
    totals = f"windows_unit_tests.exe: {ran} passed, {broke} failed, {left} skipped"
    if broke or out.returncode != 0 or ran == 0:
        if not broke:  # the checks' own count would let this run pass
            failed += 1
        print(f"FAIL {totals} (exit status {out.returncode})")
    else:
        print(f"ok   {totals}")


def key_setup(h):
    """tavelo-key.exe generate under Wine, once per run; returns the public key file."""
    if h.public_key:
        return h.public_key
    out = h.wine(str(h.app / "tavelo-key.exe"), "generate")
    lines = out.stdout.decode().replace("\r", "").splitlines()
    problems = []
    expect(problems, out.returncode == 0 and lines, f"generate failed: {out.stderr.decode()}")
    key_file = h.appdata[1] / "tavelokeyboard" / "signing-key"
    expect(problems, key_file.exists(), f"no key setting at {key_file}")
    if key_file.exists():
        stored = key_file.read_bytes()
        expect(problems, b"tavelo-signing-key" not in stored, "the key setting is not protected")
    again = h.wine(str(h.app / "tavelo-key.exe"), "public")
    expect(problems, again.stdout.decode().replace("\r", "").splitlines()[:1] == lines[:1],
           "public after generate prints the same key (DPAPI round trip)")
    report("tavelo-key.exe generate stores a DPAPI-protected key and prints its public key",
           problems)
    pub = h.work / "public-key.txt"
    pub.write_text(lines[0] + "\n" if lines else "")
    h.public_key = pub
    return pub


def normal_start(h, pub):
    device_port, _, device = h.server(str(h.native / "tavelo-device"), "--listen", "127.0.0.1:0",
                                      "--public-key", str(pub), "--log",
                                      str(h.work / "device.jsonl"))
    scripted = str(Path(__file__).with_name("scripted_device.py"))
    busy_port, busy_log, _ = h.server(scripted, "--status", "500", "--reason",
                                      "Internal Server Error", "--body", "device busy\n")
    slow_port, slow_log, _ = h.server(scripted, "--delay", "1.5")

    # The saved address shown by the page: the Linux tavelo-page renders the same file.
    saved = ' 10.0.0.7:5050 <键&"\'>\u2028 \n'
    for folder in (h.appdata[1] / "tavelokeyboard", h.work / "xdg" / "tavelokeyboard"):
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "last_ip.txt").write_text(saved, encoding="utf-8")
    expected_page = subprocess.run([str(h.native / "tavelo-page")], capture_output=True,
                                   env={**os.environ, "XDG_CONFIG_HOME": str(h.work / "xdg")}).stdout

    device = f"127.0.0.1:{device_port}"
    msg = lambda action, ip, text="": json.dumps({"action": action, "ip": ip, "text": text},
                                                 ensure_ascii=False)
    script = [
        "string " + msg("saveIP", f"  {device}\u3000"),
        "string " + msg("insert", device, "你好"),
        # The insert has reached the device before the failures below are sent.
        "waitLines 1 " + winpath(h.work / "device.jsonl"),
        # A page that posts an object instead of a string: it arrives as its JSON text.
        "json " + msg("insert", f"127.0.0.1:{busy_port}", "x"),
        "unreadable",
        "nullArgs",
        "string " + msg("fly", device),
        "waitNotice 另有 1 个命令失败",
        "notice",
        # Two commands to a device that answers after 1.5 s, and the window's thread probed
        # with WM_NULL while they wait their turns.
        "probe 25 120",
        "string " + msg("insert", f"127.0.0.1:{slow_port}", "slow one"),
        "string " + msg("insert", f"127.0.0.1:{slow_port}", "slow two"),
        # The slow device has answered both and every probe has had its answer.
        "waitLines 2 " + winpath(slow_log), "waitProbes",
        # The slow device accepted them: the notice has gone by itself.
        "waitNoNotice",
        "close",
    ]
    run = h.start(script=script)

    p = []
    common_exit(p, run)
    report("normal start ends with exit status 0 when the window is closed", p)

    p = []
    stages = [("CreateCoreWebView2Controller", ENV_READY), ("put_IsVisible", CONTROLLER_READY),
              ("addNavigationCompleted", WEBVIEW_READY), ("addWebMessageReceived", WEBVIEW_READY),
              ("NavigateToString", LOADING), ("after NavigationCompleted", TITLE)]
    for when, title in stages:
        got = run.title_at(when)
        expect(p, got == title, f"title at {when}: {got!r}, want {title!r}")
    expect(p, run.titles[:1] == [TITLE], f"first title {run.titles[:1]}")
    expect(p, run.titles[-1:] == [TITLE], f"last title {run.titles[-1:]}")
    report(f"titles pass through every stage and end at '{TITLE}'", p)

    p = []
    expect(p, run.size == "1500x980", f"probe saw outer size {run.size}")
    sizes = [e[2][0] for e in run.event("windowSize")]
    expect(p, sizes == ["1500x980"], f"outer size when the controller was asked for: {sizes}")
    p += fits(run.placement, 1500, 980)
    report("outer window size is 1500x980, inside the work area", p)

    p = []
    expect(p, run.page is not None and run.page == expected_page,
           f"NavigateToString text ({len(run.page or b'')} bytes) differs from tavelo-page "
           f"({len(expected_page)} bytes)")
    expect(p, '10.0.0.7:5050 <键&\\"\'>'.encode() not in (run.page or b""),
           "the saved address is not escaped in the page")
    report("the page handed to NavigateToString equals pageHTML with the saved address", p)

    p = []
    loaded = next((e[0] for e in run.events if e[1] == "loaded"), None)
    checks = [e for e in run.events if e[1] == "getBounds" and loaded and e[0] <= loaded]
    expect(p, len(checks) == 2, f"size checks before the page counted as shown: {len(checks)}")
    puts = [e[2][0] for e in run.event("putBounds")]
    expect(p, puts and all(re.fullmatch(r"0,0,\d+,\d+", b) for b in puts), f"bounds {puts}")
    report("after loading the size check runs twice (directly and via wmEnsureVisible)", p)

    p = []
    folder = run.event("createEnvironment")
    want = h.localappdata[0] + "\\TaveloKeyboard\\WebView2"
    expect(p, folder and f"userDataFolder={want}" in folder[0][2], f"user data folder {folder}")
    expect(p, folder and "folderExists=1" in folder[0][2] and "browserFolder=null" in folder[0][2]
           and "options=null" in folder[0][2], f"environment call {folder}")
    report("user data folder %LocalAppData%\\TaveloKeyboard\\WebView2 exists before the call", p)

    p = []
    entries = [json.loads(l) for l in (h.work / "device.jsonl").read_text().splitlines()] \
        if (h.work / "device.jsonl").exists() else []
    inserts = [e for e in entries if e["path"] == "/insert"]
    expect(p, len(inserts) == 1 and inserts[0]["status"] == 200 and
           inserts[0]["verdict"] == "accepted", f"device log {entries}")
    expect(p, inserts and inserts[0]["fields"].get("text") == "你好", f"device log {inserts}")
    report("insert '你好' reaches tavelo-device as a verified signed /insert", p)

    p = []
    saved_file = h.appdata[1] / "tavelokeyboard" / "last_ip.txt"
    content = saved_file.read_text(encoding="utf-8") if saved_file.exists() else None
    expect(p, content == device, f"last_ip.txt holds {content!r}, want {device!r}")
    leftovers = [f.name for f in saved_file.parent.iterdir() if ".tmp-" in f.name]
    expect(p, not leftovers, f"temporary files left: {leftovers}")
    report("saveIP stores the trimmed address in %AppData%\\tavelokeyboard\\last_ip.txt", p)

    texts = run.box_texts()
    notices = run.notices()
    p = []
    # The 500 reply opens the notice; the failure of "fly" after it is counted in place.
    refused = "POST /insert failed: 500 Internal Server Error device busy"
    p += notice_shows(notices[0] if notices else None, COMMAND_REFUSED, refused,
                      "另有 1 个命令失败")
    busy = [json.loads(l) for l in busy_log.read_text().splitlines()] if busy_log.exists() else []
    expect(p, len(busy) == 1 and json.loads(busy[0]["body"]).get("text") == "x",
           f"the object message reached the device as {busy}")
    if p:
        p.append("probe saw:\n" + run.probe_text)
    report("a non-string page message arrives as its JSON text; a 500 reply shows exactly", p)

    p = []
    handled = [e[2][0] for e in run.event("messageHandled")]
    expect(p, "unreadable" in handled and run.event("nullArgsHandled"),
           "unreadable and null-argument events were not handled")
    # Page commands never raise a box.
    expect(p, not texts, f"boxes {texts}")
    report("unknown action is counted in the notice; unreadable messages and null arguments are "
           "dropped silently", p)

    p = []
    probes = [float(e[2][0]) for e in run.event("probe")]
    slow = [json.loads(l) for l in slow_log.read_text().splitlines()] if slow_log.exists() else []
    worst = max(probes) if probes else None
    measurements["WM_NULL round trip while commands are in flight (worst of %d)" % len(probes)] = \
        f"{worst:.2f} ms" if worst is not None else "none"
    if probes:
        measurements["WM_NULL round trip median"] = f"{sorted(probes)[len(probes) // 2]:.2f} ms"
    expect(p, len(probes) == 25 and worst is not None and worst < 250,
           f"WM_NULL round trips {probes}")
    expect(p, len(slow) == 2, f"slow device saw {slow}")
    if len(slow) == 2:
        expect(p, [json.loads(e["body"]).get("text") for e in slow] == ["slow one", "slow two"],
               f"slow device saw {slow}")
        # The device answers after 1.5 s: the second may only go once the first has its reply.
        gap = slow[1]["arrived"] - slow[0]["arrived"]
        expect(p, gap >= 1.4, f"the second message was sent {gap:.2f} s after the first")
    report("the window's thread never waits: page messages run one at a time, in order", p)

    p = []
    for kind in ("environment", "controller", "webview"):
        refs = [e for e in run.event("addRef") if e[2][0].startswith(kind + " ")]
        drops = [e for e in run.event("release") if e[2][0].startswith(kind + " ")]
        expect(p, len(refs) == 1 and not drops, f"{kind}: AddRef {len(refs)}, Release {len(drops)}")
    report("environment, controller and web view are kept with one AddRef and never released", p)

    p = []
    want = {"class": "1", "classSmall": "1", "big": "1", "small": "1"}
    expect(p, run.icon == want, f"icons {run.icon}")
    report("icon group 1 gives the class icons and both WM_SETICON icons", p)

    final = next((e[0] for e in run.events if e[1] == "title" and e[2][0] ==
                  "after NavigationCompleted"), None)
    if final is not None:
        measurements["process start to final title (stand-in clock, from process creation)"] = \
            f"{final:.0f} ms"
    # The first "Tavelo键盘" after a stage title; the probe polls every 5 ms and may miss stages.
    stage = next((i for i, (_, t) in enumerate(run.title_times) if t != TITLE), None)
    seen = [ms for ms, t in run.title_times[stage or 0:] if t == TITLE] if stage is not None else []
    if seen:
        measurements["CreateProcess to final title seen by the probe"] = f"{seen[0]:.0f} ms"


def fits(placement, width, height):
    """Problems with a window placement (window rect, work area) for a preferred size: the size
    must be the preferred one scaled by min(1, work/preferred) on both sides, and the window
    wholly inside the work area."""
    if not placement:
        return ["the probe saw no placement"]
    (left, top, right, bottom), (wl, wt, wr, wb) = placement
    scale = min(1, (wr - wl) / width, (wb - wt) / height)
    want = (round(width * scale), round(height * scale))
    got = (right - left, bottom - top)
    p = []
    expect(p, all(abs(g - w) <= 1 for g, w in zip(got, want)),
           f"size {got[0]}x{got[1]}, want {want[0]}x{want[1]} for the work area {placement[1]}")
    expect(p, wl <= left and wt <= top and right <= wr and bottom <= wb,
           f"window {placement[0]} reaches out of the work area {placement[1]}")
    return p


def small_screen(h):
    """The window on a 1024x768 screen. Wine keeps the screen size a prefix's server started
    with, so this start has an Xvfb and a Wine prefix of its own."""
    d = h.work / "small-screen"
    d.mkdir()
    display_file = d / "display"
    fd = os.open(display_file, os.O_WRONLY | os.O_CREAT, 0o600)
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(fd), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(fd,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(fd)
    env = {"WINEPREFIX": str(d / "prefix")}
    try:
        deadline = time.monotonic() + 120
        while not display_file.read_text().strip() and time.monotonic() < deadline:
            time.sleep(0.05)
        env["DISPLAY"] = ":" + display_file.read_text().strip()
        booted = subprocess.run(["wineboot", "-i"], env={**h.env, **env}, capture_output=True,
                                timeout=900)
        if booted.returncode != 0:
            report("the window on a 1024x768 screen", [f"wineboot failed: {booted.stderr[-400:]}"])
            return
        run = h.start(script=["close"], wine_env=env)
    finally:
        subprocess.run(["wineserver", "-k"], env={**h.env, **env}, capture_output=True)
        xvfb.terminate()
        xvfb.wait(60)
    p = []
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    expect(p, run.placement and run.placement[1][2] - run.placement[1][0] < 1500,
           f"the work area {run.placement and run.placement[1]} is not smaller than the window")
    p += fits(run.placement, 1500, 980)
    sizes = [e[2][0] for e in run.event("windowSize")]
    shown = run.placement and run.placement[0]
    expect(p, shown and sizes and set(sizes) == {f"{shown[2] - shown[0]}x{shown[3] - shown[1]}"},
           f"outer size when the web views were made: {sizes}, shown at {shown}")
    report("on a 1024x768 screen the window opens scaled to the work area, wholly inside it, "
           "before its web views are made", p)


def icon_fallback(h):
    # (folder, icons expected): no resources and no file; no resources but AppIcon.ico beside.
    for folder, has in ((h.bare, "0"), (h.bare_icon, "1")):
        run = h.start(folder=folder, script=["close"])
        p = []
        common_exit(p, run)
        expect(p, run.titles[-1:] == [TITLE], f"titles {run.titles}")
        want = {"class": has, "classSmall": has, "big": has, "small": has}
        expect(p, run.icon == want, f"icons {run.icon}, want {want}")
        label = "AppIcon.ico beside it is used" if has == "1" else "the window opens without an icon"
        report(f"executable without icon resource: {label}", p)


def without_key(h):
    """No key: the input page loads once, behind the pairing view, which the window shows first;
    "later" hides the view over the input page, where a command says how to set up the key."""
    if h.public_key:
        skip("without a key", "a group before it stored one")
        return
    message = json.dumps({"action": "insert", "ip": "127.0.0.1:9", "text": "x"})
    # Each page speaks only for itself: a pairing request of the input page and a command of
    # the pairing page are dropped, before the box the input page's command raises.
    script = ["waitLoads 2", "views",
              "view1 string " + json.dumps({"action": "pairing.create"}),
              "view2 string " + json.dumps({"action": "fly", "ip": "127.0.0.1:9"}),
              "view2 string " + json.dumps({"action": "pairing.later"}),
              "views", "view1 string " + message, "waitNotice", "notice", "close"]
    run = h.start(script=script)
    p = []
    common_exit(p, run)
    expect(p, run.pages_of(1) == [h.native_page()],
           f"{len(run.pages_of(1))} pages in the first web view, not the input page once")
    pairing_page = h.native_page("--pairing")
    expect(p, run.pages_of(2) == [pairing_page],
           f"the second web view's pages are not the pairing page without a key "
           f"({[len(x or b'') for x in run.pages_of(2)]} bytes, want {len(pairing_page)})")
    views = run.views()
    expect(p, [(v["top"], v["focus"]) for v in views] == [(2, 2), (1, 1)],
           f"views before and after \"later\": {views}")
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    notices = run.notices()
    p += notice_shows(notices[0] if notices else None, NO_KEY)
    report("without a key: the input page loads once, under the pairing view, which has the "
           "keyboard; \"later\" shows the input page with the keyboard and a command points to "
           "the pairing view", p)

    p = []
    expect(p, not h.key_file().exists(), "a key was stored")
    expect(p, len(run.pages_of(2)) == 1, f"{len(run.pages_of(2))} pages in the pairing view")
    report("the input page's pairing request and the pairing page's command are dropped", p)

    p = []
    ready = [(e.view, e[2][0]) for e in run.event("readyFile")]
    expect(p, ready == [(1, "exists=0"), (2, "exists=1")],
           f"ready file after each page's completion: {ready}")
    expect(p, run.ready is not None and re.fullmatch(r"\d{16}\n", run.ready),
           f"ready file {run.ready!r}")
    report("without a key the ready file is written once the pairing page has loaded, not the "
           "input page behind it", p)


def pairing(h):
    """The pairing view under Wine: a second web view over the input page, shown first without
    a key, creating a DPAPI-protected key on the page's word, opened again from the system
    menu, never replacing a stored key, and never reloading the input page."""
    if h.public_key:
        return  # a key was provisioned already: the first-run path cannot be seen any more
    key_file = h.key_file()
    create = "view2 string " + json.dumps({"action": "pairing.create"})
    menu = "sysCommand " + MENU_ITEM
    script = ["systemMenu", "waitLoads 2", create, "waitLoads 3", create, "waitLoads 4", menu,
              "waitLoads 5", "view2 string " + json.dumps({"action": "pairing.continue"}),
              "views", "close"]
    run = h.start(script=script)
    p = []
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    starts = [(e.view, *e[2][:2]) for e in run.event("navigationStarting")]
    expect(p, sorted(starts) == [(1, "own", "allowed")] + [(2, "own", "allowed")] * 4,
           f"navigations {starts}")
    expect(p, len(run.event("windowSize")) == 2, "the pairing view was made more than once: "
           f"{len(run.event('windowSize'))} controllers")
    report("pairing steps load as the program's own pages in the pairing view, one allowed "
           "navigation each, no box; the view is made once", p)

    p = []
    input_page = h.native_page()
    expect(p, run.pages_of(1) == [input_page], "the input page was not loaded exactly once")
    expect(p, run.pages_of(2)[:1] == [h.native_page("--pairing")],
           "the pairing view's first page is not the pairing page without a key")
    items = [e[2] for e in run.event("systemMenuItem")]
    expect(p, items[-2:] == [["-1", "separator"], [str(MENU_ID), MENU_ITEM]],
           f"system menu ends with {items[-2:]}")
    report("no key: the pairing view comes first over the input page; the system menu ends with "
           f"a separator and {MENU_ITEM!r}", p)

    p = []
    stored = key_file.read_bytes() if key_file.exists() else b""
    expect(p, stored and b"tavelo-signing-key" not in stored and not stored.isascii(),
           f"key setting {stored[:40]!r} is missing or not DPAPI-protected")
    out = h.wine(str(h.app / "tavelo-key.exe"), "public")
    public = (out.stdout.decode().replace("\r", "").splitlines() or [""])[0]
    expect(p, out.returncode == 0 and len(public) == 88, f"tavelo-key public: {out.stdout!r} "
           f"{out.stderr!r}")
    shown = (run.pages_of(2)[1:2] or [b""])[0] or b""
    for piece in (b'<body data-state="key">', f">{public}</textarea>".encode(), b"<svg",
                  b'<code id="keyId">desktop-v1</code>'):
        expect(p, public and piece in shown, f"the page after \"create\" lacks {piece!r}")
    report("\"create\" stores a DPAPI-protected key and shows the key tavelo-key.exe reads back",
           p)

    p = []
    expect(p, run.pages_of(2)[2:] == [shown, shown],
           "a second \"create\" or the menu item showed another page than the stored key's")
    views = run.views()
    expect(p, [(v["top"], v["focus"], v["shown"]) for v in views] == [(1, 1, {1: 1, 2: 0})],
           f"after \"continue\": {views}")
    report("a second \"create\" and the menu item show the same key; \"continue\" hides the "
           "view and gives the keyboard back to the input page", p)

    # A stored key: the input page first; the menu and "create" show it and leave it alone.
    script = [menu, "waitLoads 2", "views", create, "waitLoads 3",
              "view2 string " + json.dumps({"action": "pairing.later"}), "views", "close"]
    run = h.start(script=script)
    p = []
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    expect(p, run.pages_of(1) == [input_page], "the input page was not loaded exactly once")
    expect(p, run.pages_of(2) == [shown, shown], "the menu item or \"create\" did not show the key")
    views = run.views()
    expect(p, [(v["top"], v["focus"]) for v in views] == [(2, 2), (1, 1)],
           f"views with the pairing view open and after \"later\": {views}")
    focus = run.focus_moves()
    expect(p, focus == [(1, "reason=0"), (2, "reason=0"), (1, "reason=0")],
           f"MoveFocus calls {focus}: the input page got the keyboard once loaded, the view "
           "opened with it, the input page got it back where it was (programmatic)")
    expect(p, key_file.exists() and key_file.read_bytes() == stored, "the stored key was replaced")
    report("with a key: input page first; menu item and \"create\" show it in the pairing view "
           "and never replace it; \"later\" hides it", p)

    p = []
    ready = [(e.view, e[2][0]) for e in run.event("readyFile")]
    expect(p, ready[:1] == [(1, "exists=1")], f"ready file after each page's completion: {ready}")
    report("with a key the ready file is written once the input page has loaded", p)

    # Switching to another program and back (Alt+Tab) gives the keyboard back to the web view
    # on top: the input page, then the pairing view while it is open. Moving the window tells
    # every web view.
    later = "view2 string " + json.dumps({"action": "pairing.later"})
    script = ["elsewhere", "back", "views", "moveWindow", menu, "waitLoads 2", "elsewhere",
              "views", "back", "views", "moveWindow", later, "elsewhere", "back", "views",
              "keyMenu alt+space", "waitPosted", "menuMode", "close"]
    run = h.start(script=script)
    p = []
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    switches = [e[2][0] for e in run.event("elsewhere") + run.event("back")]
    expect(p, switches == ["active"] * 6, f"the switches did not take the activation: {switches}")
    views = [(v["top"], v["focus"]) for v in run.views()]
    expect(p, views == [(1, 1), (2, 0), (2, 2), (1, 1)],
           f"(view on top, view with the keyboard) after each switch: {views}")
    report("back from another program, the keyboard goes to the web view on top (the input "
           "page, or the pairing view while open)", p)

    p = []
    told, since = [], set()
    for e in run.events:
        if e[1] == "parentMoved":
            since.add(e.view)
        elif e[1] == "moved":
            told.append(sorted(since))
            since = set()
    expect(p, told == [[1], [1, 2]], f"web views told of each move of the window: {told}")
    report("each move of the window is told to every web view it holds", p)

    # The program leaves menu mode out for Alt alone (the page's mode key), which Windows would
    # otherwise enter and swallow the next key typed; Wine enters no menu mode for a lone Alt on
    # a window without a menu bar, so only the other half shows here: Alt+Space still opens it.
    p = []
    modes = [e[2][0] for e in run.event("menuMode")]
    expect(p, modes == ["1"], f"menu mode after Alt+Space: {modes}")
    report("Alt+Space passed on to the window still opens the system menu", p)

    # A key setting that cannot be read is shown as its error and kept.
    broken = b"not a key\n"
    key_file.parent.mkdir(parents=True, exist_ok=True)
    key_file.write_bytes(broken)
    run = h.start(script=["waitLoads 2", create, "waitLoads 3", "close"])
    p = []
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    unreadable = [b'<body data-state="unreadable">' in (page or b"") for page in run.pages_of(2)]
    expect(p, unreadable == [True, True], f"{len(run.pages_of(2))} pages in the pairing view, "
           "not both the unreadable-key page")
    expect(p, key_file.read_bytes() == broken, "the unreadable key setting was replaced")
    report("an unreadable key: its error first, and \"create\" keeps it", p)
    key_file.unlink()  # the groups after this one provision their own key


def log_names(path):
    """The event names of a stand-in log that a running program is still writing."""
    return [line.split("\t")[1] for line in lines_of(path)]


def one_window(h):
    """One window per user. A second start while the window is open ends with 0 without a
    window of its own and without loading WebView2, and the open window comes forward:
    restored, active, the keyboard in its page. Beside a first start that stands at a box
    before it has any window, a second start waits a bounded while and ends with 0 as well. A
    first start that is killed leaves nothing behind that keeps the next one from its window."""
    key_setup(h)  # the input page alone

    # The open window is minimised behind another program's when the second start comes.
    go_on = h.work / "one-window-go-on"
    script = ["elsewhere", "minimize", "waitFile " + winpath(go_on), "windowState", "focus",
              "views", "close"]
    first_log = h.next_folder() / "log.txt"
    runs = []
    program = threading.Thread(target=lambda: runs.append(h.start(script=script,
                                                                  timeout=180000)))
    program.start()
    p = []
    forward = []  # the open window's problems with coming forward
    second = None
    mark = None
    tool = None
    try:
        wait_for(lambda: "minimized" in log_names(first_log), "the open window minimised")
        mark = len(lines_of(first_log))
        began = time.monotonic()
        second = h.start()
        measurements["a second start beside the open window, from launch to its end"] = \
            f"{time.monotonic() - began:.1f} s"
        # The tools are no window: they run beside it.
        tool = h.wine(str(h.app / "tavelo-key.exe"), "public")
        # Posted: the open window takes it in its own time.
        wait_for(lambda: "moveFocus" in log_names(first_log)[mark:],
                 "MoveFocus in the open window after the second start", guard_s=60)
    except BridgeError as error:
        (forward if second else p).append(str(error))
    finally:
        go_on.write_text("")
        program.join(300)
    if second is None or not runs:
        report("one window per user: the runs", p + ["a start did not end"])
        return
    first = runs[0]
    common_exit(p, second, no_window=True)
    expect(p, not second.events, f"the second start loaded WebView2: {second.events}")
    expect(p, not second.boxes, f"boxes of the second start {second.box_texts()}")
    expect(p, len(first.event("createEnvironment")) == 1 and len(first.event("windowSize")) == 1,
           f"environments {first.event('createEnvironment')}, controllers "
           f"{first.event('windowSize')}: the open window's one of each only")
    report("a second start while the window is open ends with 0, without a window of its own "
           "and without loading WebView2", p)

    p = []
    printed = tool.stdout.decode().replace("\r", "").splitlines()[:1] if tool else []
    expect(p, tool and tool.returncode == 0 and printed == [h.public_key.read_text().strip()],
           f"tavelo-key.exe public beside the open window: {tool and tool.returncode} "
           f"{printed} {tool and tool.stderr!r}")
    report("tavelo-key.exe runs beside the open window", p)

    p = forward
    common_exit(p, first)
    expect(p, not first.boxes, f"boxes {first.box_texts()}")
    minimised = first.index("minimized")
    expect(p, [e[2] for e in first.event("minimized")] == [["iconic=1"]],
           f"minimised: {first.event('minimized')}")
    if minimised is not None and mark is not None:
        early = [e for e in first.events[minimised:mark] if e[1] == "moveFocus"]
        expect(p, not early, f"MoveFocus before the second start: {early}")
        later = [(e.view, e[2][0]) for e in first.events[mark:] if e[1] == "moveFocus"]
        expect(p, later and set(later) == {(1, "reason=0")},
               f"MoveFocus after the second start: {later}, want the input page's "
               "(programmatic)")
    state = [e[2] for e in first.event("windowState")]
    expect(p, state == [["iconic=0", "active=main", "foreground=main"]],
           f"the window after the second start: {state}")
    owners = [e[2][0] for e in first.event("focusOwner")]
    expect(p, owners == ["view1"], f"the Win32 focus after the second start: {owners}")
    views = [(v["top"], v["focus"]) for v in first.views()]
    expect(p, views == [(1, 1)], f"(view on top, view with the keyboard): {views}")
    report("on a second start the open window is restored, comes to the front and gives the "
           "keyboard to its page with MoveFocus", p)

    # The first start stands at its box about a missing runtime, before any window.
    first, second, took, p = side_by_side(
        h, lambda release: {"fail": "version=0x80070002",
                            "probe": ("--hold-boxes-until", winpath(release))},
        lambda folder: any(l.startswith("box\t") for l in lines_of(folder / "probe.txt")),
        "the first start's box")
    if second is None:
        report("one window per user, the first at its box: the runs", p)
        return
    measurements["a second start beside a first one at its box, from launch to its end"] = \
        f"{took:.1f} s"
    common_exit(p, second, no_window=True)
    expect(p, not second.events, f"the second start loaded WebView2: {second.events}")
    expect(p, not second.boxes, f"boxes of the second start {second.box_texts()}")
    # It ends only once its wait for the window is over: 5 s after it began.
    expect(p, took >= 5.0, f"the second start ended after {took:.1f} s, before its wait was over")
    common_exit(p, first, no_window=True)
    expect(p, first.box_texts() == [RUNTIME_MISSING], f"boxes of the first start "
           f"{first.box_texts()}")
    report("a second start beside a first one that stands at a box before its window waits "
           "5 s for the window, then ends with 0 without a window or WebView2", p)

    # The first start is killed while its window is open: the next start opens its own.
    stop = h.work / "one-window-stop"
    folder = h.next_folder()
    runs = []
    program = threading.Thread(target=lambda: runs.append(h.start(
        script=["waitFile " + winpath(stop), "close"], timeout=180000)))
    program.start()
    p = []
    try:
        wait_for(lambda: (folder / "ready").exists(), "the window's page loaded")
        pids = [l.split("\t")[2] for l in lines_of(folder / "log.txt")
                if l.split("\t")[1] == "attached"]
        killed = h.wine("taskkill", "/F", "/PID", pids[0].removeprefix("pid=")) if pids else None
        expect(p, killed is not None and killed.returncode == 0,
               f"taskkill: {killed and killed.stdout!r} {killed and killed.stderr!r}")
    except BridgeError as error:
        p.append(str(error))
    finally:
        if p:
            stop.write_text("")  # not killed: it closes its window instead
        program.join(300)
    if not runs:
        report("one window per user, the first killed: its run", p + ["the start did not end"])
        return
    expect(p, not runs[0].timeout and not runs[0].event("close"),
           "the first start was not killed while its window was open")
    run = h.start(script=["close"])
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    expect(p, run.titles[-1:] == [TITLE] and run.ready is not None,
           f"titles {run.titles}, ready file {run.ready!r}: the page did not load")
    expect(p, len(run.event("createEnvironment")) == 1, f"environments "
           f"{run.event('createEnvironment')}")
    report("after the open window's program is killed, the next start opens its window", p)


def side_by_side(h, first_start, first_ready, what, second_start=None):
    """Starts the program with h.start(**first_start(release)), and again with
    h.start(**(second_start or {})) once first_ready(the first start's folder) holds; then
    creates `release` (which ends any hold of the first that nothing else ends) and waits for
    the first to end. Returns (first run, second run, seconds the second took, problems); the
    runs are None when a start did not end."""
    release = h.work / f"release{h.case}"
    folder = h.next_folder()
    runs = []
    program = threading.Thread(target=lambda: runs.append(
        h.start(**first_start(release), timeout=180000)))
    program.start()
    p = []
    second = None
    took = None
    try:
        wait_for(lambda: first_ready(folder), what)
        began = time.monotonic()
        second = h.start(**(second_start or {}))
        took = time.monotonic() - began
    except BridgeError as error:
        p.append(str(error))
    finally:
        release.write_text("")
        program.join(300)
    if second is None or not runs:
        return None, None, None, p + ["a start did not end"]
    return runs[0], second, took, p


def second_start_during(h, first_script, first_event):
    """Starts the program with `first_script` ("RELEASE" in it names the release file), and
    again once the first has logged `first_event`; the second start logs the main windows on
    the screen once its page has loaded, and must have shown its own window, the only one.
    Returns (first run, problems)."""
    key_setup(h)
    first, second, _, p = side_by_side(
        h, lambda release: {"script": [s.replace("RELEASE", winpath(release))
                                       for s in first_script]},
        lambda folder: first_event in log_names(folder / "log.txt"),
        f"the first program's {first_event}", {"script": ["mainWindows", "close"]})
    if second is None:
        return None, p
    common_exit(p, first)
    common_exit(p, second)
    expect(p, not second.boxes, f"boxes of the second start {second.box_texts()}")
    expect(p, second.titles[-1:] == [TITLE] and second.ready is not None,
           f"the second start's titles {second.titles}, ready file {second.ready!r}: it showed "
           "no window of its own")
    on_screen = [e[2] for e in second.event("mainWindows")]
    expect(p, on_screen == [["visible=1", "own=1"]],
           f"main windows on the screen once the second start's page loaded: {on_screen}")
    return first, p


def start_while_closing(h):
    """The window is closed and the program started again at once: one window on the screen in
    the end, the second start's, exit 0 both. The start meets the first program at the end of
    its shutdown (held there by the stand-in until another start holds the window record), or
    asks its window forward just as the close comes (the close handled first)."""
    first, p = second_start_during(h, ["holdExit RELEASE", "close"], "exitHeld")
    if first:
        held = [e[2] for e in first.event("exitHeld")]
        expect(p, held == [["window=0"]], f"the first program's end held: {held}")
        released = [e[2] for e in first.event("exitReleased")]
        expect(p, released == [["takenOver"]],
               f"the first program's end went on: {released}, want once the second start had "
               "taken the window record over")
    report("a start while the closed window's program is still ending waits for that end and "
           "opens its own window: one window on the screen, exit 0 both", p)

    for when in ("", "underway"):
        first, p = second_start_during(h, [f"closeOnActivate {when}".strip()],
                                       "closeOnActivate")
        if first:
            how = [e[2] for e in first.event("closeOnActivate")]
            expect(p, how == [["waiting"], ["sent"]],
                   f"the second start's message reached the closing window: {how}")
        report(f"a start that asks the window forward as its close is {when or 'waiting'} "
               "opens its own window once the close is done: one window on the screen, exit 0 "
               "both", p)


def close_with_notice_open(h):
    """A 401 reply: the notice's first line names the window menu's item, which the menu holds;
    closing the window with the notice open ends the program at once."""
    key_setup(h)
    # A NUL in the reply would cut the text short at the platform: it shows as U+FFFD.
    port, _, _ = h.server(str(Path(__file__).with_name("scripted_device.py")), "--status", "401",
                          "--reason", "Unauthorized", "--body-hex", b"bad\0signature".hex())
    message = json.dumps({"action": "insert", "ip": f"127.0.0.1:{port}", "text": "x"})
    run = h.start(script=["systemMenu", "string " + message, "waitNotice", "notice", "close"],
                  timeout=20000)
    p = []
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    notices = run.notices()
    p += notice_shows(notices[0] if notices else None, SIGNATURE_REFUSED,
                      "POST /insert failed: 401 Unauthorized bad\ufffdsignature")
    items = [e[2] for e in run.event("systemMenuItem")]
    expect(p, items[-1:] == [[str(MENU_ID), MENU_ITEM]] and f"“{MENU_ITEM}”" in SIGNATURE_REFUSED,
           f"the window menu ends with {items[-1:]}, the item the notice names")
    report("a 401 reply: the notice says to choose the window menu's \"显示配对二维码…\", which "
           "the menu holds; closing the window with the notice open ends the program, exit 0; a "
           "NUL in the text shows as U+FFFD", p)


def page_message(action, ip, text=""):
    return "string " + json.dumps({"action": action, "ip": ip, "text": text}, ensure_ascii=False)


def page_order(h):
    """200 realtime changes posted back to back end on the device as the last one."""
    pub = key_setup(h)
    log = h.work / "order-device.jsonl"
    port, _, _ = h.server(str(h.native / "tavelo-device"), "--listen", "127.0.0.1:0",
                          "--public-key", str(pub), "--log", str(log))
    device = f"127.0.0.1:{port}"
    # Texts that grow and shrink, so that a change applied out of turn leaves a wrong text.
    texts = [f"删{i}" if i % 7 == 0 else "你好 " + "x" * (i % 13) + str(i) for i in range(1, 201)]
    script = []
    for t in texts:
        script += [page_message("saveIP", device), page_message("realtime", device, t)]
    # Its notice can only come once every change before it has run.
    script += [page_message("fly", device), "waitNotice", "notice", "close"]
    run = h.start(script=script)
    p = []
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    notices = run.notices()
    p += notice_shows(notices[0] if notices else None, "unknown action: fly")
    entries = [json.loads(l) for l in log.read_text(encoding="utf-8").splitlines()] \
        if log.exists() else []
    # Only the entries of commands that changed the text carry it.
    logged = [e["text"] for e in entries if "text" in e]
    expect(p, logged and logged[-1] == texts[-1],
           f"device text {logged[-1] if logged else None!r}, want {texts[-1]!r}")
    expect(p, 0 < len(entries) <= 200, f"{len(entries)} requests for 200 changes")
    refused = [e for e in entries if e["verdict"] != "accepted"]
    expect(p, not refused, f"refused requests {refused[:3]}")
    measurements["requests for 200 realtime changes posted back to back"] = str(len(entries))
    report("200 realtime changes posted back to back leave the device with the last text", p)


def key_replaced(h):
    """The window keeps the decoded key between commands, yet reads the DPAPI-protected key
    setting for each one: a key replaced while the window runs signs the next command (the
    phone, which knows the old one, refuses it), and the old key, put back, signs the one
    after."""
    pub = key_setup(h)
    key_file = h.key_file()
    original = key_file.read_bytes()
    h.wine(str(h.app / "tavelo-key.exe"), "generate", "--force")
    other = key_file.read_bytes()
    key_file.write_bytes(original)
    log = h.work / "key-replaced-device.jsonl"
    port, _, _ = h.server(str(h.native / "tavelo-device"), "--listen", "127.0.0.1:0",
                          "--public-key", str(pub), "--log", str(log))
    device = f"127.0.0.1:{port}"
    swapped, restored = h.work / "key-swapped", h.work / "key-restored"
    script = [page_message("saveIP", device), page_message("insert", device, "one"),
              "waitFile " + winpath(swapped), page_message("insert", device, "two"),
              "waitNotice", "notice",
              "waitFile " + winpath(restored), page_message("insert", device, "three"),
              # Its notice comes once every command before it has run.
              page_message("fly", device), "waitNotice unknown action", "notice", "close"]
    runs = []
    program = threading.Thread(target=lambda: runs.append(
        h.start(script=script)))
    program.start()

    def put(content, then):
        staged = key_file.with_name("signing-key.staged")
        staged.write_bytes(content)
        os.replace(staged, key_file)
        then.write_text("")

    p = []
    try:
        wait_for(lambda: len(device_log(log)) == 1, "the first command at the device")
        put(other, swapped)
        wait_for(lambda: len(device_log(log)) == 2, "the command signed with the new key")
        put(original, restored)
    except BridgeError as error:
        p.append(str(error))
        for marker in (swapped, restored):
            marker.write_text("")
    program.join(240)
    key_file.write_bytes(original)
    if not runs:
        report("a replaced key: the program's run", ["the program's run did not end"] + p)
        return
    run = runs[0]
    common_exit(p, run)
    entries = device_log(log)
    # An entry has the device's text only when its command changed it.
    expect(p, [(e["status"], e.get("text")) for e in entries] ==
           [(200, "one"), (401, None), (200, "onethree")], f"the device logged {entries}")
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    notices = run.notices() + [None, None]
    technical = notices[0]["details"] if notices[0] else None
    expect(p, technical and technical.startswith("POST /insert failed: 401 Unauthorized"),
           f"technical lines {technical!r}")
    p += notice_shows(notices[0], SIGNATURE_REFUSED, technical)
    # "three" was accepted in between: that closed the first notice, so "fly" opens a new one.
    p += notice_shows(notices[1], "unknown action: fly")
    report("a key replaced while the window runs signs the next command; the old key, put "
           "back, the one after", p)


def refusing_port():
    """A loopback port with no listener: connections to it are refused."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def calm_window(h):
    """The phone refuses while commands are sent in 20 pauses: one notice, the failures after
    the first counted in place, the keyboard in the page throughout, and the notice gone once
    the phone accepts a command. Inserts, because realtime changes during an outage report only
    their first failure and are then retried quietly (see phone_away)."""
    key_setup(h)
    away = f"127.0.0.1:{refusing_port()}"
    port, log, _ = h.server(str(Path(__file__).with_name("scripted_device.py")))
    script = []
    # Each pause lasts until the strip shows the failure before it.
    for n in range(1, 21):
        script += [page_message("saveIP", away), page_message("insert", away, "你好" * n),
                   f"waitNotice 另有 {n - 1} 个命令失败" if n > 1 else "waitNotice"]
    script += ["notice",
               page_message("insert", f"127.0.0.1:{port}", "after"), "waitNoNotice", "notice",
               "key a", "close"]
    run = h.start(script=script)
    p = []
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    notices = run.notices() + [None, None]
    first = notices[0]["first"] if notices[0] else None
    expect(p, first and away in first, f"first line {first!r}")
    technical = notices[0]["details"] if notices[0] else None
    expect(p, technical and away.split(":")[1] in technical, f"technical lines {technical!r}")
    if first:
        p += notice_shows(notices[0], first, technical, "另有 19 个命令失败")
    p += notice_gone(notices[1])
    expect(p, len(lines_of(log)) == 1, f"the device saw {lines_of(log)}")
    report("while the phone refuses, one notice counts the failures after the first; the "
           "phone's next 2xx closes it", p)

    p = []
    typed = run.index("key", "a")
    lost = focus_lost(run, 0, typed or len(run.events))
    expect(p, typed is not None and not lost, f"the web view lost the keyboard: {lost}")
    expect(p, [e[2][:2] for e in run.event("key")] == [["a", "page"]],
           f"the key typed afterwards went to {run.event('key')}")
    report("the keyboard stays in the page through 20 failures", p)


def set_fault(control_port, mode):
    """Switches tavelo-device's fault mode through its control port."""
    request = urllib.request.Request(f"http://127.0.0.1:{control_port}/fault",
                                     data=mode.encode(), method="POST")
    with urllib.request.urlopen(request, timeout=30) as reply:
        answer = reply.read().decode().strip()
    if answer != mode:
        raise RuntimeError(f"the device answered {answer!r} to the fault mode {mode!r}")


def switchable_device(h, pub, log, what):
    """A tavelo-device with a fault switch, logging to log: (its port, its control port), or
    None, reported under what, when it named no control port."""
    port, _, proc = h.server(str(h.native / "tavelo-device"), "--listen", "127.0.0.1:0",
                             "--public-key", str(pub), "--log", str(log),
                             "--control", "127.0.0.1:0")
    m = re.search(r"control on http://127\.0\.0\.1:(\d+)", proc.stdout.readline())
    if not m:
        report(f"{what}: the device's control port", ["tavelo-device named no control port"])
        return None
    return port, int(m.group(1))


def lines_of(path):
    """The whole lines of a file another process is still writing."""
    if not path.exists():
        return []
    text = path.read_text(encoding="utf-8", errors="replace")
    return text[:text.rfind("\n") + 1].splitlines()


def phone_away(h):
    """The phone refuses while the page's realtime text waits: the title says the window is
    retrying, also after a page of the program's own has loaded meanwhile; once the phone is
    back, with no more typing, the text arrives and the title goes back."""
    pub = key_setup(h)
    log = h.work / "away-device.jsonl"
    started = switchable_device(h, pub, log, "the phone away")
    if started is None:
        return
    port, control = started
    set_fault(control, "refuse")
    device = f"127.0.0.1:{port}"
    later = json.dumps({"action": "pairing.later"})
    script = [page_message("saveIP", device), page_message("realtime", device, "你好"),
              "waitTitle " + RETRYING, "waitNotice", "notice",
              # Typed during the outage: the text waiting for the phone becomes this one.
              page_message("realtime", device, "你好 world"),
              # The pairing view's page loads and the size checks settle the title meanwhile.
              "sysCommand " + MENU_ITEM, "waitLoads 2", "view2 string " + later, "title",
              "waitTitle " + TITLE, "waitNoNotice", "notice", "close"]
    folder = h.next_folder()
    runs = []
    program = threading.Thread(target=lambda: runs.append(h.start(script=script)))
    program.start()
    titles = lambda: [l.split("\t")[2] for l in lines_of(folder / "probe.txt")
                      if l.startswith("title\t")]
    p = []
    during = []
    try:
        # Once the pairing view has come and gone, the phone is back.
        wait_for(lambda: any(l.split("\t")[1:3] == ["title", "script"]
                             for l in lines_of(folder / "log.txt")),
                 "the pairing view opened and closed during the outage")
        during = titles()
        expect(p, not device_log(log), f"the refusing device logged {device_log(log)}")
        set_fault(control, "none")
        # The next catch-up is at most 15 s away; 60 s for a loaded machine.
        wait_for(lambda: TITLE in titles()[len(during):], "the title back to the program's name",
                 guard_s=60)
        # The title goes back only once the phone has answered, and the device logs the
        # command before it answers.
        entries = device_log(log)
        expect(p, [(e["path"], e["verdict"], e["text"]) for e in entries] ==
               [("/input", "accepted", "你好 world")],
               f"when the title went back the device had {entries}")
    except BridgeError as error:
        p.append(str(error))
    program.join(240)
    if not runs:
        report("the phone away: the program's run", ["the program's run did not end"] + p)
        return
    run = runs[0]
    common_exit(p, run)
    shown = run.titles[run.titles.index(RETRYING):] if RETRYING in run.titles else []
    expect(p, shown[:1] == [RETRYING] and shown[1:] == [TITLE],
           f"titles from the first retry on: {shown} (all: {run.titles})")
    expect(p, during[-1:] == [RETRYING], f"titles while the phone refused: {during}")
    opened = next((i for i, e in enumerate(run.events) if e[1] == "sysCommand"), len(run.events))
    settled = [e[2][-1] for e in run.events[opened:] if e[1] == "title" and
               e[2][0] in ("after NavigationCompleted", "settled", "script")]
    expect(p, settled == [RETRYING] * 3, "the title after the pairing page loaded and the size "
           f"checks ran, then after the view closed: {settled}")
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    notices = run.notices() + [None, None]
    first = notices[0]["first"] if notices[0] else ""
    expect(p, first.startswith(f"连接不到手机（{device}）") and notices[0]["more"] is None,
           f"the outage's notice {notices[0]}: its first failure alone, the retries quiet")
    p += notice_gone(notices[1])
    report("the phone away: the title reads 'Tavelo键盘 - 手机未响应，正在重试…' while the page's "
           "text is retried, also after a page load; the phone back, the text arrives without "
           "more typing and the title goes back to 'Tavelo键盘'", p)


def phone_busy(h):
    """The phone answers 503 to the page's realtime text: the title says it cannot take commands
    now while the text is retried."""
    key_setup(h)
    port, _, _ = h.server(str(Path(__file__).with_name("scripted_device.py")), "--status", "503",
                            "--reason", "Service Unavailable", "--body", "busy now")
    device = f"127.0.0.1:{port}"
    script = [page_message("saveIP", device), page_message("realtime", device, "你好"),
              "waitTitle " + BUSY, "waitNotice", "notice", "close"]
    run = h.start(script=script)
    p = []
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    expect(p, BUSY in run.titles and RETRYING not in run.titles, f"titles {run.titles}")
    notices = run.notices()
    p += notice_shows(notices[0] if notices else None, COMMAND_REFUSED,
                      "POST /input failed: 503 Service Unavailable busy now")
    report("the phone busy (503): the title reads 'Tavelo键盘 - 手机暂时无法处理，正在重试…' "
           "while the text is retried", p)


def failing_steps(h):
    key_setup(h)  # one web view: each failure below happens once
    # (failure, options, expected boxes, title where the chain stopped, boxes before closing)
    cases = [
        ("createEnvironment=0x80070005", "", ["创建 WebView2 环境失败: HRESULT 0x80070005"], TITLE, 0),
        ("environmentCompleted=0x80004005", "",
         ["初始化 WebView2 环境失败: HRESULT 0x80004005"], TITLE, 1),
        ("environmentCompleted=null", "", ["初始化 WebView2 环境失败: HRESULT 0x00000000"], TITLE, 1),
        ("createController=0x8007000e", "", ["创建 WebView2 控件失败: HRESULT 0x8007000e"],
         ENV_READY, 1),
        ("controllerCompleted=0x80004004", "", ["初始化 WebView2 控件失败: HRESULT 0x80004004"],
         ENV_READY, 1),
        ("controllerCompleted=null", "", ["初始化 WebView2 控件失败: HRESULT 0x00000000"],
         ENV_READY, 1),
        ("putIsVisible=0x80070057", "", ["显示 WebView2 控件失败: HRESULT 0x80070057"],
         CONTROLLER_READY, 1),
        ("getCoreWebView2=0x80004002", "", ["获取 WebView2 实例失败: HRESULT 0x80004002"],
         CONTROLLER_READY, 1),
        ("getCoreWebView2=null", "", ["获取 WebView2 实例失败: HRESULT 0x00000000"],
         CONTROLLER_READY, 1),
        ("addNavigationCompleted=0x80070006", "", ["注册 WebView2 导航回调失败: HRESULT 0x80070006"],
         WEBVIEW_READY, 1),
        ("addProcessFailed=0x8007139f", "", ["注册 WebView2 进程回调失败: HRESULT 0x8007139f"],
         WEBVIEW_READY, 1),
        ("addWebMessageReceived=0x80004001", "",
         ["注册 WebView2 消息回调失败: HRESULT 0x80004001"], WEBVIEW_READY, 1),
        ("navigate=0x80070057", "", ["加载 HTML 失败: HRESULT 0x80070057"], LOADING, 1),
        ("isSuccess=0x8000ffff", "", ["读取 WebView2 导航状态失败: HRESULT 0x8000ffff"], LOADING, 1),
        ("", "navigationFailStatus=12", ["WebView2 页面加载失败，错误状态: 12"], LOADING, 1),
        ("webErrorStatus=0x80004005", "navigationFailStatus=7", ["WebView2 页面加载失败，错误状态: 0"],
         LOADING, 1),
        ("getBounds=0x80004005", "", ["读取 WebView2 尺寸失败: HRESULT 0x80004005"] * 2, LOADING, 2),
        ("", "zeroBounds", ["WebView2 尺寸异常: bounds={w}x{h} actual=0x0"] * 2, LOADING, 2),
        ("putBounds=0x80070057", "",
         ["调整 WebView2 尺寸失败: HRESULT 0x80070057, bounds={w}x{h}"] +
         ["WebView2 尺寸异常: bounds={w}x{h} actual=0x0"] * 2, LOADING, 3),
    ]
    for fail, options, boxes, title, close_after in cases:
        probe = ("--close-after-boxes", str(close_after)) if close_after else ()
        run = h.start(fail=fail, options=options, probe=probe)
        p = []
        common_exit(p, run)
        bounds = [e[2][0] for e in run.event("putBounds")]
        w = h_ = "?"
        if bounds:
            _, _, r, b = bounds[0].split(",")
            w, h_ = r, b
        want = [b.format(w=w, h=h_) for b in boxes]
        expect(p, run.box_texts() == want, f"boxes {run.box_texts()}, want {want}")
        stopped = run.closing_title if close_after else (run.titles or [None])[-1]
        expect(p, stopped == title, f"title where the chain stopped {stopped!r}, want {title!r}")
        report(f"failing step {fail or options}: {want[0]!r}", p)


def minimised_while_loading(h):
    """A window minimised before its page is in is no failure: no box, and the page's size is
    checked (and the title set) once the window is restored."""
    run = h.start(options="minimizeWhileLoading",
                  script=["windowState", "restore", f"waitTitle {TITLE}", "close"])
    p = []
    common_exit(p, run)
    expect(p, run.box_texts() == [], f"boxes {run.box_texts()}")
    state = run.index("windowState")
    restored = run.index("restored")
    expect(p, state is not None and "iconic=1" in run.events[state][2],
           "the window was minimised when the page had loaded")
    sizes = [(i, [int(v) for v in e[2][0].split(",")])
             for i, e in enumerate(run.events) if e[1] == "getBounds"]
    expect(p, restored is not None and sizes and all(i > restored for i, _ in sizes),
           f"the size was checked only after the restore: {sizes}, restored at {restored}")
    expect(p, all(r > left and b > top for _, (left, top, r, b) in sizes),
           f"a checked size was empty: {sizes}")
    expect(p, run.title_at("waitTitle") == TITLE, f"title once restored {run.title_at('waitTitle')!r}")
    report("minimised while the page loads: no box, the page shows once restored", p)


def start_failures(h):
    for fail in ("version=0x80070002", "version=null"):
        run = h.start(fail=fail)
        p = []
        common_exit(p, run, no_window=True)
        expect(p, run.box_texts() == [RUNTIME_MISSING], f"boxes {run.box_texts()}")
        report(f"missing runtime ({fail}): one box with three paragraphs, no window, exit 0", p)

    run = h.start(probe=("--unset", "LocalAppData"))
    p = []
    common_exit(p, run)
    expect(p, run.box_texts() == ["%LocalAppData% is not defined"], f"boxes {run.box_texts()}")
    expect(p, not run.event("createEnvironment"), "the environment was still created")
    report("LocalAppData unset: '%LocalAppData% is not defined', exit 0", p)

    # No registered runtime in this prefix: without a usable loader the program's own lookup
    # finds nothing either, and the user hears that the runtime is missing.
    for folder, label in ((h.noloader, "no WebView2Loader.dll beside the program"),
                          (h.partial, "a WebView2Loader.dll without the environment function")):
        run = h.start(folder=folder)
        p = []
        common_exit(p, run, no_window=True)
        expect(p, run.box_texts() == [RUNTIME_MISSING], f"boxes {run.box_texts()}")
        report(f"{label} and no runtime registered: the missing-runtime box, exit 0", p)


# Where a 64-bit Windows keeps what the 32-bit registry view shows: HKLM's under WOW6432Node,
# HKCU's Software shared by both views.
EDGE_UPDATE = {"HKLM": r"HKLM\Software\WOW6432Node\Microsoft\EdgeUpdate",
               "HKCU": r"HKCU\Software\Microsoft\EdgeUpdate"}
CHANNELS = {"stable": "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
            "beta": "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
            "dev": "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
            "canary": "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"}


class Registry:
    """Registers stand-in runtimes with `wine reg add`, each in a folder of its own."""

    def __init__(self, h):
        self.h = h
        self.root = Path(os.environ["WINEPREFIX"]) / "drive_c" / "tavelo-runtimes"

    def clear(self):
        for key in EDGE_UPDATE.values():
            self.h.wine("reg", "delete", key, "/f")
        shutil.rmtree(self.root, ignore_errors=True)

    def register(self, root, channel, version, with_dll=True):
        folder = self.root / f"{root}-{channel}" / version
        x64 = folder / "EBWebView" / "x64"
        x64.mkdir(parents=True, exist_ok=True)
        if with_dll:
            shutil.copy(self.h.build / "stand-in-runtime" / "EmbeddedBrowserWebView.dll", x64)
        windows_folder = "C:\\tavelo-runtimes\\" + f"{root}-{channel}\\{version}"
        self.register_value(root, channel, windows_folder)
        return windows_folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"

    def register_value(self, root, channel, value):
        key = EDGE_UPDATE[root] + "\\ClientState\\" + CHANNELS[channel]
        out = self.h.wine("reg", "add", key, "/v", "EBWebView", "/t", "REG_SZ", "/d", value, "/f")
        if out.returncode != 0:
            raise RuntimeError(f"reg add {key}: {out.stderr.decode(errors='replace')}")


def runtime_lookup(h):
    """Without a usable WebView2Loader.dll the program finds the installed runtime itself."""
    reg = Registry(h)
    reg.clear()
    try:
        p = []
        reg.register("HKLM", "stable", "120.0.2210.91")
        for root in ("HKLM", "HKCU"):
            reg.register(root, "dev", "121.0.0.0")
        for root, plain in (("HKLM", r"HKLM\Software\Microsoft\EdgeUpdate"),
                            ("HKCU", EDGE_UPDATE["HKCU"])):
            key = plain + "\\ClientState\\" + CHANNELS["dev"]
            out = h.wine("reg", "query", key, "/v", "EBWebView", "/reg:32")
            expect(p, out.returncode == 0 and b"121.0.0.0" in out.stdout,
                   f"{root}: the 32-bit view does not show the value: {out.stdout!r}")
        report("registry: values at the 64-bit Windows paths read through the 32-bit view", p)
        reg.clear()

        qi_answers = ("own 0x00000000 same=1", "IDispatch 0x80004002 null=1")
        # (what is registered, folder the program starts from, library or "loader" expected)
        cases = [
            ("stable channel in HKLM", [("HKLM", "stable", "120.0.2210.91", True)], h.noloader, 0),
            ("Beta channel in HKCU only", [("HKCU", "beta", "100.0.1185.36", True)], h.noloader, 0),
            ("too old, then no library, then Canary in HKCU",
             [("HKLM", "stable", "85.0.564.44", True), ("HKLM", "beta", "121.0.0.0", False),
              ("HKCU", "canary", "122.0.2300.0", True)], h.noloader, 2),
            ("a channel before the next, HKLM before HKCU",
             [("HKCU", "stable", "119.0.0.1", True), ("HKLM", "beta", "120.0.0.0", True),
              ("HKLM", "stable", "86.0.616.0", True)], h.noloader, 2),
            ("a loader without the environment function", [("HKLM", "stable", "120.0.0.0", True)],
             h.partial, 0),
            ("the loader beside the program is used first", [("HKLM", "stable", "120.0.0.0", True)],
             h.app, None),
            # Its import resolves only when the program lets the loader's imports come from
            # System32; otherwise the loader fails to load and the own lookup takes over.
            ("the loader is used although it imports winhttp.dll, outside KnownDLLs",
             [("HKLM", "stable", "120.0.0.0", True)], h.importing, None),
        ]
        for label, entries, folder, chosen in cases:
            libraries = [reg.register(*e) for e in entries]
            run = h.start(folder=folder, script=["close"])
            p = []
            common_exit(p, run)
            expect(p, not run.boxes, f"boxes {run.box_texts()}")
            expect(p, run.titles[-1:] == [TITLE], f"titles {run.titles}")
            created = run.event("createEnvironment")
            via = "loader" if chosen is None else "runtime"
            expect(p, len(created) == 1 and f"via={via}" in created[0][2],
                   f"environment created {created}")
            calls = run.event("runtimeCall")
            if chosen is None:
                expect(p, not calls, f"the runtime was called directly: {calls}")
            else:
                want = ["checkRunningInstance=1", "runtimeType=0",
                        "library=" + libraries[chosen]]
                expect(p, len(calls) == 1 and [c.lower() for c in calls[0][2]] ==
                       [w.lower() for w in want], f"runtime call {calls}, want {want}")
            qi = [e[2][0] for e in run.event("handlerQueryInterface")]
            expect(p, qi == list(qi_answers), f"handler QueryInterface answers {qi}")
            if folder == h.importing:
                expect(p, run.event("systemImport"), "the loader's winhttp.dll call was not made")
            report(f"own runtime lookup: {label}", p)
            reg.clear()

        run = h.start(folder=h.noloader)
        p = []
        common_exit(p, run, no_window=True)
        expect(p, run.box_texts() == [RUNTIME_MISSING], f"boxes {run.box_texts()}")
        report("own runtime lookup with nothing registered: the missing-runtime box", p)

        # A registered folder that is not absolute, naming a runtime that does exist below the
        # current folder: resolved there, it would load whatever was put in that place.
        for n, value in enumerate(("tavelo-relative\\120.0.0.0",
                                   ".\\tavelo-relative\\120.0.0.0")):
            cwd = h.work / f"current-folder-{n}"
            x64 = cwd / "tavelo-relative" / "120.0.0.0" / "EBWebView" / "x64"
            x64.mkdir(parents=True)
            shutil.copy(h.build / "stand-in-runtime" / "EmbeddedBrowserWebView.dll", x64)
            reg.register_value("HKLM", "stable", value)
            run = h.start(folder=h.noloader, cwd=cwd, script=["close"])
            p = []
            common_exit(p, run, no_window=True)
            expect(p, run.box_texts() == [RUNTIME_MISSING], f"boxes {run.box_texts()}")
            expect(p, not run.event("runtimeCall"), f"runtime called {run.event('runtimeCall')}")
            report(f"own runtime lookup: the relative folder {value!r} is skipped, the "
                   "missing-runtime box", p)
            reg.clear()
    finally:
        reg.clear()


def page_stays_ours(h):
    """Only the program's own NavigateToString loads; every other navigation is cancelled
    quietly, new windows are refused, and external drop is off; in each web view on its own."""
    key_setup(h)  # the input page alone at the start
    script = ["navigate https://example.com/takeover", "navigate file:///C:/dropped.html",
              "newWindow https://example.com/popup", "title", "close"]
    run = h.start(script=script)
    p = []
    common_exit(p, run)
    expect(p, not run.boxes, f"a cancelled navigation raised boxes: {run.box_texts()}")
    starts = [e[2][:2] for e in run.event("navigationStarting")]
    expect(p, starts == [["own", "allowed"], ["foreign", "cancelled"], ["foreign", "cancelled"]],
           f"navigations {starts}")
    expect(p, len(run.event("navigationCompleted")) == 2,
           "the cancelled navigations' completions did not reach the program")
    expect(p, run.titles[-1:] == [TITLE], f"titles {run.titles}")
    report("every navigation after the program's own page is cancelled, without a box", p)

    p = []
    windows = [e[2] for e in run.event("newWindowRequested")]
    expect(p, windows == [["https://example.com/popup", "handled=1"]], f"new windows {windows}")
    report("a new-window request is marked handled and opens nothing", p)

    p = []
    expect(p, [e[2][0] for e in run.event("putAllowExternalDrop")] == ["0"],
           f"external drop {run.event('putAllowExternalDrop')}")
    refs = [e[2][0] for e in run.events if e[1] in ("addRef", "release") and
            e[2][0].startswith("controller4 ")]
    expect(p, refs == ["controller4 2", "controller4 1"], f"Controller4 references {refs}")
    report("external drop is turned off through ICoreWebView2Controller4, reference given back", p)

    run = h.start(options="noController4", script=["close"])
    p = []
    common_exit(p, run)
    expect(p, not run.boxes and run.titles[-1:] == [TITLE],
           f"boxes {run.box_texts()}, titles {run.titles}")
    expect(p, not run.event("putAllowExternalDrop"), "external drop set without Controller4")
    report("a runtime without ICoreWebView2Controller4 is no error", p)

    cases = [("addNavigationStarting=0x80004005",
              "注册 WebView2 导航拦截回调失败: HRESULT 0x80004005"),
             ("addNewWindowRequested=0x80070005", "注册 WebView2 新窗口回调失败: HRESULT 0x80070005")]
    for fail, box in cases:
        run = h.start(fail=fail, probe=("--close-after-boxes", "1"))
        p = []
        common_exit(p, run)
        expect(p, run.box_texts() == [box], f"boxes {run.box_texts()}")
        expect(p, not run.event("navigateToString"), "the page was loaded without its guard")
        expect(p, run.closing_title == WEBVIEW_READY, f"title {run.closing_title!r}")
        report(f"fail closed when a guard cannot be registered: {box!r}", p)

    # The program replaces its own page before it has loaded (two pairing pages in a row in the
    # pairing view): the runtime completes the first as cancelled, status 14. The unknown action
    # after it must raise the first and only box.
    create = "view2 string " + json.dumps({"action": "pairing.create"})
    script = ["sysCommand " + MENU_ITEM, "waitLoads 2", create, create, "waitLoads 4",
              page_message("fly", "127.0.0.1:9").replace("string", "view1 string", 1)]
    script += ["waitNotice", "notice", "close"]
    run = h.start(script=script)
    p = []
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    notices = run.notices()
    p += notice_shows(notices[0] if notices else None, "unknown action: fly")
    replaced = [(e.view, e[2][0]) for e in run.event("pageReplaced")]
    expect(p, replaced == [(2, "page 2")], f"pages replaced before they loaded: {replaced}")
    starts = [(e.view, *e[2][:2]) for e in run.event("navigationStarting")]
    expect(p, starts == [(1, "own", "allowed")] + [(2, "own", "allowed")] * 3,
           f"navigations {starts}")
    expect(p, run.titles[-1:] == [TITLE], f"titles {run.titles}")
    report("the program's own page, replaced by its next one before it loaded, raises no box "
           "nor notice", p)

    # Each web view has its own guard. The input page tries to navigate while the pairing page
    # is on its way (armed, not yet started): one arming for the whole program would let it go.
    script = ["duringLoad 2 view1 navigate https://example.com/while-pairing-loads",
              "sysCommand " + MENU_ITEM, "waitLoads 2",
              "view2 navigate https://example.com/from-pairing",
              "view2 newWindow https://example.com/pairing-popup", "views", "close"]
    run = h.start(script=script)
    p = []
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    expect(p, run.starts(1) == [["own", "allowed"], ["foreign", "cancelled"]],
           f"the input page's navigations {run.starts(1)}")
    at = lambda name, view: next((i for i, e in enumerate(run.events)
                                  if e[1] == name and e.view == view), None)
    tried = next((i for i, e in enumerate(run.events) if e[1] == "navigationStarting" and
                  e.view == 1 and e[2][0] == "foreign"), None)
    handed, started = at("navigateToString", 2), at("navigationStarting", 2)
    expect(p, None not in (tried, handed, started) and handed < tried < started,
           f"the input page's try (event {tried}) did not come between the pairing page's "
           f"NavigateToString (event {handed}) and its start (event {started})")
    expect(p, run.starts(2) == [["own", "allowed"], ["foreign", "cancelled"]],
           f"the pairing view's navigations {run.starts(2)}")
    report("a navigation of the input page while the pairing page loads is cancelled; the "
           "pairing page loads", p)

    p = []
    windows = [e[2] for e in run.event("newWindowRequested", 2)]
    expect(p, windows == [["https://example.com/pairing-popup", "handled=1"]],
           f"new windows {windows}")
    expect(p, [e[2][0] for e in run.event("putAllowExternalDrop", 2)] == ["0"],
           f"external drop {run.event('putAllowExternalDrop', 2)}")
    expect(p, [v["top"] for v in run.views()] == [2], f"views {run.views()}")
    report("the pairing view has guards of its own: its navigations are cancelled, new windows "
           "refused, external drop off", p)

    # The pairing view's guards come before its first page: when one cannot be registered the
    # view is closed and never shown, the input page goes on, and the next menu choice makes a
    # new one.
    cases = [("view2:addNavigationStarting=0x80004005",
              "注册 WebView2 导航拦截回调失败: HRESULT 0x80004005"),
             ("view2:addNewWindowRequested=0x80070005",
              "注册 WebView2 新窗口回调失败: HRESULT 0x80070005")]
    for fail, box in cases:
        script = ["sysCommand " + MENU_ITEM, "waitClosed 2",
                  page_message("fly", "127.0.0.1:9"), "waitNotice", "notice",
                  "sysCommand " + MENU_ITEM, "waitLoads 2", "views", "close"]
        run = h.start(fail=fail, script=script)
        p = []
        common_exit(p, run)
        expect(p, run.box_texts() == [box], f"boxes {run.box_texts()}")
        notices = run.notices()
        p += notice_shows(notices[0] if notices else None, "unknown action: fly")
        expect(p, not run.event("navigateToString", 2), "the pairing page loaded without its guard")
        expect(p, len(run.event("controllerClose", 2)) == 1, "the failed view was not closed")
        expect(p, [e[2][0] for e in run.event("putIsVisible", 2)] in ([], ["0"]) and
               not run.event("moveFocus", 2), "the failed view was shown or focused")
        expect(p, len(run.event("navigateToString", 3)) == 1 and
               [v["top"] for v in run.views()] == [3],
               f"the next menu choice did not show a new pairing view: {run.views()}")
        expect(p, run.titles[-1:] == [TITLE], f"titles {run.titles}")
        report(f"the pairing view fails closed when a guard cannot be registered: {box!r}", p)

    run = h.start(fail="putCancel=0x80004005", script=["navigate https://example.com/takeover"],
                  probe=("--close-after-boxes", "1"))
    p = []
    common_exit(p, run)
    want = "阻止 WebView2 导航失败，已关闭页面: HRESULT 0x80004005"
    expect(p, run.box_texts() == [want], f"boxes {run.box_texts()}")
    expect(p, len(run.event("controllerClose")) == 1, "the control was not closed")
    report("a navigation that cannot be cancelled closes the control and says so", p)


def device_log(path):
    """tavelo-device's log entries so far (whole lines only: it may be writing the next)."""
    if not path.exists():
        return []
    text = path.read_text(encoding="utf-8")
    return [json.loads(line) for line in text[:text.rfind("\n") + 1].splitlines()]


def logged_text(entries):
    """The device's text after the entries: the last one that has it (only commands that
    changed the text log it); None before any."""
    return next((e["text"] for e in reversed(entries) if "text" in e), None)


def wait_for(condition, what, guard_s=120):
    """Polls until `condition` returns something true and returns that; the guard only turns a
    hang into a failure."""
    deadline = time.monotonic() + guard_s
    while not (value := condition()):
        if time.monotonic() > deadline:
            raise BridgeError(f"{what} never happened")
        time.sleep(0.05)
    return value


def real_page(h, pub):
    """The program's own page in headless Chromium behind the stand-in runtime
    (tests/windows/chromium_bridge.mjs), used with real keys and clicks: what the page posts
    reaches a real tavelo-device through the program, and the navigations the page tries are
    cancelled by the program."""
    group_start = time.monotonic()
    device_file = h.work / "bridge-device.jsonl"
    port, _, _ = h.server(str(h.native / "tavelo-device"), "--listen", "127.0.0.1:0",
                          "--public-key", str(pub), "--log", str(device_file))
    device = f"127.0.0.1:{port}"
    saved = h.appdata[1] / "tavelokeyboard" / "last_ip.txt"
    saved.unlink(missing_ok=True)  # the address field starts empty: the user types it

    try:
        bridge = ChromiumBridge(h.work / "bridge-stderr.txt")
    except BridgeError as error:
        report("bridge: Chromium starts", [str(error)])
        return
    runs = []
    program = threading.Thread(target=lambda: runs.append(
        h.start(bridge=bridge.address, timeout=300000)))
    program.start()
    step = bridge.step
    device_text = lambda want, what: wait_for(
        lambda: (e := device_log(device_file)) and logged_text(e) == want and e,
        f"{what}: device text {want!r}")
    phase = "the page loads"
    try:
        step("waitLoaded", count=1)
        first = bridge.state()
        p = []
        url = first["views"]["1"]["url"]
        expect(p, url == "http://tavelo-page.invalid/view1/page/1", f"page URL {url}")
        expect(p, first["hostConnected"], "the stand-in is not connected")
        report("bridge: the program's page loads in Chromium through the stand-in runtime", p)

        phase = "typing the address"
        step("click", selector="#ipAddress")
        step("type", text=device)
        wait_for(lambda: saved.exists() and saved.read_text(encoding="utf-8") == device,
                 "the typed address saved")
        report("bridge: the address typed into the page is saved to %AppData%\\tavelokeyboard\\"
               "last_ip.txt", [])

        phase = "deferred text and Enter"
        step("click", selector="#message")
        step("type", text="hello 你好")
        sent = time.monotonic()
        step("press", key="Enter")
        entries = device_text("hello 你好", "Enter")
        measurements["bridge: Enter to the text at tavelo-device"] = \
            f"{(time.monotonic() - sent) * 1000:.0f} ms"
        p = []
        inserts = [e for e in entries if e["path"] == "/insert"]
        expect(p, [(e["status"], e["verdict"], e["fields"].get("text")) for e in inserts] ==
               [(200, "accepted", "hello 你好")], f"device log {entries}")
        report("bridge: deferred text and Enter reach tavelo-device as one verified /insert", p)

        phase = "realtime typing"
        step("press", key="Backspace", times=len("hello 你好"))  # deferred: edits stay local
        step("press", key="Alt")
        mode = step("eval", js="document.querySelector('input[name=mode]:checked').value")
        if mode != "realtime":
            raise BridgeError(f"Alt left the mode at {mode!r}")
        before = len(device_log(device_file))
        # One piece per pause: each is sent once the page's timer has fired, and each reaches
        # the device before the next is typed.
        for piece, text in (("ab", "ab"), ("c", "abc"), (" 中文", "abc 中文")):
            step("type", text=piece)
            step("waitMessage", action="realtime", text=text)
            device_text("hello 你好" + text, f"realtime {text!r}")
        step("press", key="Backspace")
        step("waitMessage", action="realtime", text="abc 中")
        entries = device_text("hello 你好abc 中", "realtime Backspace")
        p = []
        changes = entries[before:]
        expect(p, changes and all(e["path"] == "/input" and e["verdict"] == "accepted"
                                  for e in changes), f"device log {changes}")
        expect(p, changes[-1:] and changes[-1]["fields"].get("delete") == 1 and
               changes[-1]["fields"].get("insert") == "", f"the last change {changes[-1:]}")
        report("bridge: Alt switches to realtime; each pause reaches the device as an /input "
               "change, Backspace as one deletion", p)

        phase = "the buttons"
        before = len(device_log(device_file))
        step("click", selector="#deleteButton")
        step("waitMessage", action="delete", text="abc ")
        device_text("hello 你好abc ", "删除")
        step("click", selector="#clearButton")
        step("waitMessage", action="clear", text="")
        entries = wait_for(lambda: (e := device_log(device_file)) and len(e) >= before + 3 and e,
                           "清空's deletions")
        p = []
        # The second deletion finds the text empty: it changes nothing and logs no text.
        got = [(e["path"], e["fields"].get("count"), e.get("text")) for e in entries[before:]]
        expect(p, got == [("/delete", 1, "hello 你好abc "), ("/delete", 200, ""),
                          ("/delete", 200, None)], f"device log {got}")
        report("bridge: 删除 deletes one character at the device, 清空 empties its text", p)

        phase = "an object posted by the page"
        step("eval", js=f"window.chrome.webview.postMessage("
                        f"{{action: 'insert', ip: {json.dumps(device)}, text: '对象'}})")
        entries = device_text("对象", "the object's insert")
        p = []
        expect(p, entries[-1]["path"] == "/insert" and entries[-1]["verdict"] == "accepted",
               f"device log {entries[-1:]}")
        report("bridge: an object the page posts arrives as its JSON text and is carried out", p)

        phase = "navigations"
        step("eval", js="window.stillTheSamePage = true")
        step("eval", js="""(() => {
            const a = document.createElement("a");
            a.id = "away";
            a.href = "https://elsewhere.invalid/link";
            a.textContent = "away";
            document.body.prepend(a);
        })()""")
        # One at a time: a navigation that starts while another waits for its answer would
        # replace it in Chromium.
        step("click", selector="#away")
        step("waitAnswers", navigations=1)
        step("eval", js="location.href = 'https://elsewhere.invalid/script'")
        step("waitAnswers", navigations=2)
        step("eval", js="void window.open('https://elsewhere.invalid/popup')")
        step("waitAnswers", navigations=2, newWindows=1)
        after = bridge.state()
        p = []
        expect(p, after["navigations"] == [
            {"view": 1, "uri": "https://elsewhere.invalid/link", "answer": "cancel"},
            {"view": 1, "uri": "https://elsewhere.invalid/script", "answer": "cancel"}],
            f"navigations {after['navigations']}")
        expect(p, after["newWindows"] == [{"view": 1, "uri": "https://elsewhere.invalid/popup",
                                           "answer": "handled"}], f"new windows {after['newWindows']}")
        expect(p, after["views"]["1"]["url"] == url,
               f"the page went to {after['views']['1']['url']}")
        expect(p, step("eval", js="window.stillTheSamePage === true"), "the document was replaced")
        expect(p, after["otherTabs"] == [], f"windows left open: {after['otherTabs']}")
        report("bridge: a link, location.href and window.open are cancelled by the program; the "
               "page stays and no window opens", p)
        phase = "the pairing view over the input page"
        pairing_over_real_page(bridge, device_file, device_text)

        phase = "closing"
        posted = bridge.state()["posted"]
        step("closeHost")
        phase = "closed"
    except BridgeError as error:
        report(f"bridge: {phase}", [str(error), "bridge stderr:\n" + bridge.stderr()])
    finally:
        if phase != "closed":
            bridge.close()  # without its engine the stand-in closes the window: the program ends
        program.join()
        gone = bridge.close()
    report("bridge: Chromium is gone once the bridge has ended",
           [] if gone else [f"processes of {bridge.profile} are left"])

    run = runs[0] if runs else None
    p = []
    if run is None:
        report("bridge: the program's run", ["the program's run did not end"])
        return
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    expect(p, run.titles[-1:] == [TITLE], f"titles {run.titles}")
    expect(p, [e[2] for e in run.event("bridge")][:2] ==
           [[f"connected {bridge.address}"], ["loaded 1"]], f"bridge events {run.event('bridge')}")
    starts = run.starts(1)
    expect(p, starts == [["own", "allowed"], ["foreign", "cancelled"], ["foreign", "cancelled"]],
           f"navigations {starts}")
    expect(p, len(run.event("navigationCompleted", 1)) == 2,
           "the cancelled navigations' completions did not reach the program")
    expect(p, [e[2] for e in run.event("newWindowRequested")] ==
           [["https://elsewhere.invalid/popup", "handled=1"]],
           f"new windows {run.event('newWindowRequested')}")
    at = lambda name, detail: next((i for i, e in enumerate(run.events)
                                    if e[1] == name and e[2][:1] == [detail]), None)
    loaded, completed = at("bridge", "loaded 1"), at("event", "NavigationCompleted")
    expect(p, loaded is not None and completed is not None and loaded < completed,
           f"NavigationCompleted (event {completed}) before the page loaded in Chromium "
           f"(event {loaded})")
    report("bridge: the program ends without a box; the stand-in raised every navigation and "
           "new window, and completed its page once Chromium had loaded it", p)

    if phase != "closed":
        return
    pairing_in_the_log(run)

    p = []
    got = [(e.view, e[2][0]) for e in run.event("message")]
    want = [(m["view"], f"{m['kind']} {m['text']}") for m in posted]
    expect(p, posted and got[:len(want)] == want, f"the program got {got}, the page posted {want}")
    asked = [e for e in run.event("call") if e[2][0] == "TryGetWebMessageAsString"]
    expect(p, len(asked) >= len(want), f"{len(asked)} reads of {len(want)} messages")
    expect(p, [m["kind"] for m in posted].count("json") == 1, f"posted {posted}")
    report("bridge: every postMessage of the page reaches the program, in order, as a string "
           "or, for the object, as JSON", p)
    measurements["bridge group (Chromium, the program under Wine, the whole scenario)"] = \
        f"{time.monotonic() - group_start:.1f} s"


# Holds the page's timers: each still fires when due, and its work then waits until
# window.__releaseTimers() is called. The page looks setTimeout up each time it sets one.
HOLD_TIMERS = """(() => {
    const plain = window.setTimeout;
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    window.__releaseTimers = () => { window.setTimeout = plain; release(); };
    window.setTimeout = (work, ms, ...args) => plain(() => held.then(() => work(...args)), ms);
})()"""


def pairing_over_real_page(bridge, device_file, device_text):
    """Realtime typing in the real input page, the pairing view opened from the system menu
    with a realtime send still pending, closed with its own "开始输入", then one more key: the
    page and the phone keep every character, and opening and closing send nothing. The
    stand-in's side is checked by pairing_in_the_log once the program has ended."""
    step = bridge.step
    before = len(device_log(device_file))
    step("click", selector="#clearButton")
    wait_for(lambda: (e := device_log(device_file)) and len(e) >= before + 2
             and logged_text(e) == "" and e, "清空 before the pairing view")
    step("click", selector="#message")
    step("type", text="甲乙")
    step("waitMessage", action="realtime", text="甲乙")
    device_text("甲乙", "realtime typing before the pairing view")

    step("eval", js=HOLD_TIMERS)
    step("type", text="丙")
    before = len(device_log(device_file))
    step("systemMenu", item=MENU_ITEM)
    step("waitLoaded", view=2, count=1)
    step("waitFocus", view=2)
    opened = step("views")
    step("eval", js="window.__releaseTimers()")
    step("waitMessage", action="realtime", text="甲乙丙")
    device_text("甲乙丙", "the send that was pending when the view opened")
    p = []
    expect(p, opened == {"top": "2", "focus": "2", "shown": "1:1,2:1"},
           f"with the pairing view open: {opened}")
    report("bridge: the system-menu item after typing opens the pairing view over the input "
           "page, with the keyboard; a realtime send pending then still reaches the device", p)

    step("click", view=2, selector="#continueButton")
    step("waitFocus", view=1)
    closed = step("views")
    step("type", text="丁")
    step("waitMessage", action="realtime", text="甲乙丙丁")
    entries = device_text("甲乙丙丁", "the key typed after the view closed")
    page = step("eval", js="""({text: document.querySelector('#message').value,
        focused: document.activeElement && document.activeElement.id,
        caret: document.querySelector('#message').selectionStart,
        samePage: window.stillTheSamePage === true,
        mode: document.querySelector('input[name=mode]:checked').value})""")
    p = []
    expect(p, closed == {"top": "1", "focus": "1", "shown": "1:1,2:0"},
           f"after \"开始输入\": {closed}")
    expect(p, page == {"text": "甲乙丙丁", "focused": "message", "caret": 4, "samePage": True,
                       "mode": "realtime"}, f"the input page after the view: {page}")
    changes = [(e["path"], e["fields"].get("insert"), e["fields"].get("delete"))
               for e in entries[before:]]
    expect(p, changes == [("/input", "丙", 0), ("/input", "丁", 0)],
           f"what reached the device from opening the view to the last key: {changes}")
    report("bridge: \"开始输入\" closes the pairing view; the input page kept its text, caret, "
           "mode and document, and the device holds the old text plus the next key", p)

    # Once more: the same pairing view comes back with the key's page.
    step("systemMenu", item=MENU_ITEM)
    step("waitLoaded", view=2, count=2)
    step("waitFocus", view=2)
    step("click", view=2, selector="#continueButton")
    step("waitFocus", view=1)


def pairing_in_the_log(run):
    """The stand-in's view of pairing_over_real_page."""
    p = []
    expect(p, len(run.event("navigateToString", 1)) == 1,
           f"the input page was handed {len(run.event('navigateToString', 1))} times")
    expect(p, len(run.event("navigateToString", 2)) == 2 and len(run.event("windowSize")) == 2,
           "the pairing view was not made once and loaded twice")
    expect(p, run.starts(2) == [["own", "allowed"]] * 2, f"pairing navigations {run.starts(2)}")
    focus = run.focus_moves()
    expect(p, focus == [(1, "reason=0")] + [(2, "reason=0"), (1, "reason=0")] * 2,
           f"MoveFocus calls {focus}: the input page once loaded, then each opening and closing")
    messages = [(e.view, json.loads(e[2][0].split(" ", 1)[1]).get("action"))
                for e in run.event("message")]
    expect(p, messages.count((2, "pairing.continue")) == 2 and
           all(action.startswith("pairing.") for view, action in messages if view == 2),
           f"messages {messages}")
    report("bridge: the input page was loaded once for the whole window; the pairing view was "
           "made once, focused on opening, and the input page focused on closing", p)


def installer(h):
    """The .zip and the per-user NSIS installer: a silent install, the installed program
    starting with a registered runtime and no loader; while it runs, a silent uninstall and a
    silent install that both fail and change nothing; once it is closed, a silent uninstall
    that removes every file and keeps the user's key and address."""
    p = []
    zips = sorted(h.dist.glob("Tavelo键盘-*-x64.zip"))
    expect(p, len(zips) == 1, f"zip files {zips}")
    if zips:
        folder = zips[0].stem
        with zipfile.ZipFile(zips[0]) as z:
            infos = z.infolist()
            names = [i.filename for i in infos]
            expect(p, names == [f"{folder}/{APP}", f"{folder}/tavelo-key.exe"], f"names {names}")
            for i in infos:
                expect(p, i.flag_bits & 0x800, f"{i.filename}: UTF-8 name flag not set")
                base = i.filename.split("/")[-1]
                expect(p, z.read(i) == (h.dist / base).read_bytes(), f"{base} differs")
    report("the .zip holds both programs under UTF-8 file names (flag set)", p)

    setups = sorted(h.dist.glob("Tavelo键盘-*-x64-setup.exe"))
    if len(setups) != 1:
        report("the installer exists", [f"installers {setups}"])
        return
    config = h.appdata[1] / "tavelokeyboard"
    config.mkdir(parents=True, exist_ok=True)
    kept = config / "last_ip.txt"
    if not kept.exists():
        kept.write_text("10.1.2.3:5050", encoding="utf-8")
    kept_before = kept.read_bytes()
    install = h.localappdata[1] / "Programs" / "TaveloKeyboard"
    shortcut = h.appdata[1] / "Microsoft" / "Windows" / "Start Menu" / "Programs" / \
        "Tavelo键盘.lnk"
    key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TaveloKeyboard"

    out = h.wine(str(setups[0]), "/S", timeout=300)
    p = []
    expect(p, out.returncode == 0, f"installer exit {out.returncode}")
    for name in (APP, "tavelo-key.exe", "uninstall.exe"):
        expect(p, (install / name).is_file(), f"{install / name} missing")
    expect(p, shortcut.is_file(), f"no Start-menu shortcut at {shortcut}")
    listed = h.wine("reg", "query", key)
    expect(p, listed.returncode == 0 and b"uninstall.exe" in listed.stdout and
           b"DisplayName" in listed.stdout, f"uninstall entry {listed.stdout!r}")
    machine = h.wine("reg", "query", "HKLM" + key[4:])
    expect(p, machine.returncode != 0, "the installer wrote an uninstall entry to HKLM")
    report("silent per-user install: files in %LocalAppData%\\Programs, Start-menu entry, "
           "uninstaller listed under HKCU only", p)

    # The installed program, with its window open while the installer and the uninstaller
    # run. The uninstaller runs from a copy with `_?=`, as it does from its own temporary copy,
    # so that its exit status is its own.
    uninstaller = h.work / "uninstaller" / "uninstall.exe"
    uninstaller.parent.mkdir(exist_ok=True)
    shutil.copy(install / "uninstall.exe", uninstaller)
    uninstall = lambda: h.wine(str(uninstaller), "/S",
                               "_?=" + h.localappdata[0] + r"\Programs\TaveloKeyboard",
                               timeout=300)
    installed = lambda: sorted(f.name for f in install.iterdir()) if install.exists() else []
    listed = lambda: h.wine("reg", "query", key).returncode == 0
    reg = Registry(h)
    reg.clear()
    reg.register("HKLM", "stable", "120.0.2210.91")
    shutil.copy(h.build / "bin" / "window_probe.exe", install)
    stop = h.work / "installer-stop"
    folder = h.next_folder()
    runs = []
    program = threading.Thread(target=lambda: runs.append(h.start(
        folder=install, script=["waitFile " + winpath(stop), "close"], timeout=900000)))
    program.start()
    p_uninstall, p_install = [], []
    try:
        wait_for(lambda: (folder / "ready").exists(), "the installed program's page loaded",
                 guard_s=300)
        before = installed()
        out = uninstall()
        p = p_uninstall
        expect(p, out.returncode != 0, f"uninstaller exit {out.returncode}")
        expect(p, installed() == before, f"files {installed()}, were {before}")
        expect(p, shortcut.is_file(), "the Start-menu entry was removed")
        expect(p, listed(), "the uninstall entry was removed")

        # An upgrade over the running program: no file changes, not even the one not in use.
        exe = install / APP
        exe_before = (exe.read_bytes(), exe.stat().st_mtime_ns)
        (install / "tavelo-key.exe").write_bytes(b"the tool before the upgrade")
        out = h.wine(str(setups[0]), "/S", timeout=300)
        p = p_install
        expect(p, out.returncode != 0, f"installer exit {out.returncode}")
        expect(p, (exe.read_bytes(), exe.stat().st_mtime_ns) == exe_before,
               "the running program's file changed")
        expect(p, (install / "tavelo-key.exe").read_bytes() == b"the tool before the upgrade",
               "tavelo-key.exe was written over")

        # Not silent, it asks; the probe answers the box as a cancel.
        asked = h.work / "installer-asked.txt"
        h.wine(str(h.build / "bin" / "window_probe.exe"), "--out", winpath(asked),
               "--timeout", "240000", "--", winpath(setups[0]), timeout=300)
        seen = Run(lines_of(asked), [], None)
        expect(p, [b["text"] for b in seen.boxes] == [RUNNING] and seen.exit not in (None, 0),
               f"boxes {seen.boxes}, exit {seen.exit}")
        expect(p, (install / "tavelo-key.exe").read_bytes() == b"the tool before the upgrade",
               "tavelo-key.exe was written over after the box")
        shutil.copy(h.dist / "tavelo-key.exe", install)
    except BridgeError as error:
        p_uninstall.append(str(error))
        p_install.append(str(error))
    finally:
        stop.write_text("")
        program.join(900)
        reg.clear()
    report("silent uninstall with the program running: non-zero exit, nothing removed (files, "
           "Start-menu entry, uninstall entry)", p_uninstall)
    report("install over the running program: silent, a non-zero exit; asking, the box "
           "\"Tavelo键盘 正在运行，请先关闭它。\" and cancelled, a non-zero exit; no file written",
           p_install)

    p = []
    run = runs[0] if runs else None
    expect(p, run is not None, "the installed program's run did not end")
    if run:
        common_exit(p, run)
        expect(p, not run.boxes and run.titles[-1:] == [TITLE],
               f"boxes {run.box_texts()}, titles {run.titles}")
        created = run.event("createEnvironment")
        expect(p, created and "via=runtime" in created[0][2], f"environment {created}")
    report("the installed program starts with the registered runtime and no loader", p)

    # Closed, the program goes with everything else the installer wrote.
    (install / "window_probe.exe").unlink(missing_ok=True)
    out = uninstall()
    p = []
    expect(p, out.returncode == 0, f"uninstaller exit {out.returncode}")
    expect(p, not install.exists(), f"left behind: {installed()}")
    expect(p, not shortcut.exists(), "the Start-menu entry is still there")
    expect(p, not listed(), "the uninstall entry is still listed")
    expect(p, kept.exists() and kept.read_bytes() == kept_before,
           "the saved address in %AppData% did not survive the uninstall")
    if h.public_key:
        expect(p, (config / "signing-key").exists(), "the signing key did not survive")
    report("silent uninstall once the program is closed removes every file, the shortcut and "
           "the entry; keeps %AppData% data", p)


def notice_shows(notice, first, details=None, more=None):
    """Problems with one logged notice: shown with these texts and the close button, at the top
    of the client area, with every visible web view below it and none under it."""
    p = []
    if not notice:
        return ["no notice was logged"]
    expect(p, notice["shown"], f"the notice is not shown: {notice}")
    got = (notice["first"], notice["details"], notice["more"], notice["button"])
    expect(p, got == (first, details, more, CLOSE_TEXT),
           f"notice texts {got}, want {(first, details, more, CLOSE_TEXT)}")
    strip, (width, height) = notice["strip"], notice["client"]
    expect(p, strip and strip[:3] == [0, 0, width] and 0 < strip[3] < height,
           f"strip at {strip} in a client area of {width}x{height}")
    for view, rect in notice["views"].items():
        expect(p, strip and rect == [0, strip[3], width, height],
               f"view {view} at {rect}, not below the strip {strip}")
    return p


def notice_gone(notice):
    """Problems with a logged notice that should be closed: hidden, the web views whole."""
    p = []
    if not notice:
        return ["no notice was logged"]
    expect(p, not notice["shown"], f"the notice still shows: {notice}")
    width, height = notice["client"]
    for view, rect in notice["views"].items():
        expect(p, rect == [0, 0, width, height], f"view {view} at {rect} in {width}x{height}")
    return p


def bounds_before(run, position, view=1):
    """The last put_Bounds of that web view before the event at `position`."""
    puts = [e[2][0] for e in run.events[:position] if e[1] == "putBounds" and e.view == view]
    return puts[-1] if puts else None


def focus_lost(run, start, end, view=1):
    """The web view's losses of the Win32 focus between two event positions."""
    return [e for e in run.events[start:end] if e[1] == "viewFocus" and e.view == view and
            e[2][:1] == ["lost"]]


def notice_strip(h):
    """Page command failures in the strip at the top of the window: no box, the keyboard stays
    in the page while it shows, the web view makes room for it; F6 reaches it and leaves it,
    Esc, Enter and the close button close it, the phone's next 2xx closes it by itself."""
    key_setup(h)
    scripted = str(Path(__file__).with_name("scripted_device.py"))
    busy_port, busy_log, _ = h.server(scripted, "--status", "500", "--reason",
                                      "Internal Server Error", "--body", "device busy\n")
    ok_port, _, _ = h.server(scripted)
    busy = page_message("insert", f"127.0.0.1:{busy_port}", "x")
    refused = "POST /insert failed: 500 Internal Server Error device busy"
    script = [
        "focus",
        busy, "waitNotice " + COMMAND_REFUSED, "notice", "key a",
        page_message("fly", f"127.0.0.1:{busy_port}"), "waitNotice 另有 1 个命令失败", "notice",
        "key b",
        # F6 there and back, then Esc, the button and Enter each close it.
        "key F6", "waitFocus notice:Edit", "key F6", "waitFocus view1",
        "key F6", "waitFocus notice:Edit", "key Escape", "waitNoNotice", "waitFocus view1",
        "notice",
        busy, "waitNotice", "notice", "clickNotice", "waitNoNotice", "waitFocus view1",
        busy, "waitNotice", "key F6", "waitFocus notice:Edit", "key Tab",
        "waitFocus notice:Button", "key Return", "waitNoNotice", "waitFocus view1",
        # The phone accepts the next command: the notice goes by itself.
        busy, "waitNotice", page_message("insert", f"127.0.0.1:{ok_port}", "y"), "waitNoNotice",
        "notice", "key F6", "focus", "close"]
    run = h.start(script=script)
    p = []
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    notices = run.notices()
    expect(p, len(notices) == 5, f"{len(notices)} notices logged, want 5")
    notices += [None] * 5
    p += notice_shows(notices[0], COMMAND_REFUSED, refused)
    p += notice_shows(notices[1], COMMAND_REFUSED, refused, "另有 1 个命令失败")
    report("a failing command raises no box: the strip shows its lines, counts the next failure "
           "in place and stands above the web view", p)

    p = notice_shows(notices[3], COMMAND_REFUSED, refused)
    report("a failure after the strip was closed opens it again with that failure alone", p)

    p = []
    first = run.index("notice")
    if first is not None and notices[0] and notices[1]:
        width, height = notices[0]["client"]
        for k, at in enumerate((first, run.index("notice", start=first + 1))):
            strip_height = notices[k]["strip"][3]
            got = bounds_before(run, at)
            expect(p, got == f"0,0,{width},{height - strip_height}",
                   f"web view bounds {got} with a strip {strip_height} high in {width}x{height}")
        expect(p, notices[1]["strip"][3] > notices[0]["strip"][3],
               "the strip did not grow for the count line")
    closed = run.index("notice", "shown=0")
    if closed is not None and notices[2]:
        width, height = notices[2]["client"]
        expect(p, bounds_before(run, closed) == f"0,0,{width},{height}",
               f"web view bounds after the strip closed: {bounds_before(run, closed)}")
    p += notice_gone(notices[2])
    report("the web view shrinks by the strip's height while it shows and gets it back when it "
           "closes", p)

    p = []
    typed_b = run.index("key", "b")
    expect(p, first is not None and typed_b is not None, "the notice or the key b is missing")
    if first is not None and typed_b is not None:
        shown_at = run.index("notice")
        lost = focus_lost(run, 0, typed_b)
        expect(p, not lost, f"the web view lost the keyboard while the strip came: {lost}")
        keys = [(e[2][:2], e.view) for e in run.event("key") if e[2][0] in ("a", "b")]
        expect(p, keys == [(["a", "page"], 1), (["b", "page"], 1)],
               f"keys typed while the strip shows went to {keys}")
        expect(p, run.index("key", "a") > shown_at, "the key a came before the strip showed")
    report("the strip never takes the keyboard: keys typed while it shows reach the page", p)

    p = []
    owners = [e[2][0] for e in run.event("focusOwner")]
    expect(p, owners[:1] == ["view1"], f"who had the keyboard at the start: {owners[:1]}")
    loaded = run.index("event", "NavigationCompleted", view=1)
    focused = run.index("moveFocus", view=1)
    expect(p, loaded is not None and focused is not None and loaded < focused,
           f"the input page's MoveFocus (event {focused}) did not follow its load ({loaded})")
    report("ready to type: once the input page has loaded its web view has the keyboard", p)

    p = []
    handled = [e[2][0] for e in run.event("keyPutHandled", 1)]
    expect(p, handled == ["1"] * 3, f"F6 marked handled {handled}, want three times")
    expect(p, owners[1:] == ["notice:Edit", "view1", "notice:Edit", "view1", "view1",
                             "notice:Edit", "notice:Button", "view1", "view1"],
           f"who had the keyboard after each step: {owners[1:]}")
    f6s = [e[2][:2] for e in run.event("key") if e[2][0] == "F6"]
    expect(p, f6s == [["F6", "handled"], ["F6", "notice:Edit"], ["F6", "handled"],
                      ["F6", "handled"], ["F6", "page"]],
           f"where each F6 went: {f6s}")
    back = run.index("key", "F6", "notice:Edit")
    moved = back is not None and run.index("moveFocus", "reason=0", view=1, start=back)
    expect(p, moved, "no MoveFocus (programmatic) to the web view after F6 in the strip")
    report("F6 in the page moves the keyboard to the strip's technical text and F6 there gives "
           "it back to the page with MoveFocus; without the strip F6 stays in the page", p)

    p = []
    for what, start in (("Esc", run.index("key", "Escape")), ("the click", run.index("clickNotice")),
                        ("Enter", run.index("key", "Return"))):
        expect(p, start is not None, f"{what} was not given")
        if start is None:
            continue
        moved = run.index("moveFocus", "reason=0", view=1, start=start)
        gone = run.index("focusOwner", "view1", start=start)
        expect(p, moved is not None and gone is not None and moved < gone,
               f"after {what} the keyboard did not go back with MoveFocus")
    clicked = run.event("clickNotice")
    expect(p, [e[2][0] for e in clicked] == [CLOSE_TEXT], f"clicked {clicked}")
    busy_seen = lines_of(busy_log)
    expect(p, len(busy_seen) == 4, f"the busy device saw {len(busy_seen)} commands, want 4")
    report("Esc, Enter on the close button and a click on it close the strip and give the "
           "keyboard back to the page", p)

    p = notice_gone(notices[4])
    accepted = run.index("notice", "shown=0", start=(closed or 0) + 1)
    expect(p, accepted is not None, "the strip did not close when the phone accepted a command")
    report("the phone's next 2xx closes the strip by itself", p)


def notice_for_readers(h):
    """The strip for screen readers and keyboards: each new notice raises an alert on the strip,
    named by its first line, and a count that grows in place raises none; F6 reaches the
    technical text (the close button when there is none), Tab and Shift+Tab move between the
    two, F6 gives the keyboard back to the page and Esc closes the strip. The strip that grows
    for the count line is painted again whole: no line stays where its bottom edge was."""
    key_setup(h)
    busy_port, _, _ = h.server(str(Path(__file__).with_name("scripted_device.py")),
                               "--status", "500", "--reason", "Internal Server Error",
                               "--body", "device busy\n")
    alerts = winpath(h.next_folder() / "alert")
    fly = page_message("fly", "127.0.0.1:9")
    busy = page_message("insert", f"127.0.0.1:{busy_port}", "x")
    script = [
        "focus",
        fly, "waitNotice unknown action: fly", f"waitFile {alerts}1", "stripRows",
        fly, "waitNotice 另有 1 个命令失败", "stripRows",
        "key F6", "waitFocus notice:Button", "key Escape", "waitNoNotice", "waitFocus view1",
        # The next notice's alert can only come after the count line's would have.
        busy, "waitNotice " + COMMAND_REFUSED, f"waitFile {alerts}2",
        "key F6", "waitFocus notice:Edit", "key Tab", "waitFocus notice:Button",
        "key Shift+Tab", "waitFocus notice:Edit", "key Shift+Tab", "waitFocus notice:Button",
        "key Tab", "waitFocus notice:Edit", "key F6", "waitFocus view1", "notice",
        "key F6", "waitFocus notice:Edit", "key Escape", "waitNoNotice", "waitFocus view1",
        # A failure that asks for the user's action, without technical lines, takes the place
        # of one with them while the keyboard is in them.
        busy, "waitNotice " + COMMAND_REFUSED, f"waitFile {alerts}3", "key F6",
        "waitFocus notice:Edit", page_message("insert", "", "x"), "waitNotice " + EMPTY_ADDRESS,
        f"waitFile {alerts}4", "waitFocus notice:Button", "key Escape", "waitNoNotice",
        "waitFocus view1", "close"]
    run = h.start(script=script, probe=("--alert-files", alerts))
    p = []
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    got = [(a["class"], a["name"], a["ids"]) for a in run.alerts]
    # OBJID_CLIENT and CHILDID_SELF: the strip's client area itself.
    want = [("TaveloKeyboardNotice", name, "-4,0") for name in
            ("unknown action: fly", COMMAND_REFUSED, COMMAND_REFUSED, EMPTY_ADDRESS)]
    expect(p, len(got) == len(want) and
           all(g[0] == w[0] and g[1].startswith(w[1]) and g[2] == w[2]
               for g, w in zip(got, want)),
           f"alerts {got}, want {want} (names starting so)")
    report("each new notice is an alert on the strip named by its first line, also one whose "
           "first failure is replaced; the count line growing in place raises none", p)

    p = []
    owners = [e[2][0] for e in run.event("focusOwner")]
    want = ["view1", "notice:Button", "view1", "notice:Edit", "notice:Button", "notice:Edit",
            "notice:Button", "notice:Edit", "view1", "notice:Edit", "view1", "notice:Edit",
            "notice:Button", "view1"]
    expect(p, owners == want, f"who had the keyboard after each step: {owners}, want {want}")
    # Until the count line has come, nothing but the page had the keyboard.
    grown = [i for i, e in enumerate(run.events) if e[1] == "stripRows"][1:2]
    expect(p, grown, "the grown strip was not looked at")
    lost = focus_lost(run, 0, grown[0]) if grown else []
    expect(p, not lost, f"the web view lost the keyboard while the strip came and grew: {lost}")
    notices = run.notices()
    expect(p, len(notices) == 1 and notices[0]["shown"] and
           notices[0]["details"] == "POST /insert failed: 500 Internal Server Error device busy",
           f"after F6 from the technical text the strip still shows it: {notices}")
    report("F6 reaches the technical text (the close button without one), Tab and Shift+Tab "
           "move between it and the close button, F6 and Esc give the keyboard back; a notice "
           "without technical text replacing one with it hands the keyboard to the button", p)

    p = []
    rows = [dict(f.split("=", 1) for f in e[2]) for e in run.event("stripRows")]
    expect(p, len(rows) == 2 and all("height" in r for r in rows),
           f"strip rows logged: {rows}")
    if len(rows) == 2 and all("height" in r for r in rows):
        before, after = rows
        expect(p, int(after["height"]) > int(before["height"]),
               f"the strip did not grow for the count line: {before['height']} -> "
               f"{after['height']}")
        for when, r in (("one line", before), ("grown", after)):
            for side in ("left", "right"):
                # Background down to one shadow line along the bottom edge, nothing else.
                expect(p, re.fullmatch(r"b+s", r[side]) is not None,
                       f"the {when} strip's {side} margin, top to bottom: {r[side]}")
    report("the strip that grows for the count line is painted whole: its one shadow line is "
           "at its new bottom edge, none where the old one was", p)


def processes(h):
    """The web views' process failures under one start, as the stand-in raises them: the
    helpers' (GPU, utility, a frame's renderer, ...) show nothing; a hanging page one notice
    however often it repeats, closed by its next message; an unreadable event its words in the
    strip; the input page's renderer gone: its page loaded again, the phone's text kept and the
    next text added after it; the pairing view's renderer gone: its page again, no notice; the
    browser process gone (every web view reports it): the views made once anew on a new
    environment, twice, and the third time in a minute the notice asks for a restart. Never a
    box."""
    pub = key_setup(h)
    log = h.work / "processes-device.jsonl"
    port, _, _ = h.server(str(h.native / "tavelo-device"), "--listen", "127.0.0.1:0",
                          "--public-key", str(pub), "--log", str(log))
    device = f"127.0.0.1:{port}"
    # "fly" fails only once every message before it has run; its notice is closed again.
    through = [page_message("fly", device), "waitNotice unknown action: fly", "clickNotice",
               "waitNoNotice"]
    in_view3 = ["view3 " + line if line.startswith("string ") else line for line in through]
    script = [
        page_message("saveIP", device), page_message("realtime", device, "abc"), *through,
        # The helpers' processes, and a kind not known yet: nothing to tell. The hang that
        # follows shows, and once it closes nothing is left behind it.
        *[f"processFailed {kind}" for kind in (6, 4, 3, 5, 7, 8, 9, 12)],
        "processFailed 2", f"waitNotice {PAGE_HANGS}", "notice",
        "processFailed 2", "processFailed 2", "waitPosted", "notice",
        page_message("saveIP", device), "waitNoNotice", "notice",
        "processFailedUnreadable", "waitNotice 读取 WebView2 进程错误失败", "notice",
        "clickNotice", "waitNoNotice",
        # The input page's renderer is gone.
        "processFailed 1", f"waitNotice {PAGE_RELOADED}", "waitLoads 2", "notice",
        "clickNotice", "waitNoNotice",
        page_message("realtime", device, "xy"), *through,
        # The pairing view's renderer is gone.
        "sysCommand " + MENU_ITEM, "waitLoads 3", "view2 processFailed 1", "waitLoads 4",
        "notice",
        # The browser process is gone, with both views: made anew, the pairing view on top.
        "processFailed 0", "waitEnvironments 2", "waitLoads 6", f"waitNotice {PAGE_RELOADED}",
        "notice", "views", "clickNotice", "waitNoNotice",
        "view3 " + page_message("realtime", device, "12"), *in_view3,
        # Twice more: the second is made anew, the third asks for a restart.
        "processFailed 0", "waitEnvironments 3", "waitLoads 8",
        "processFailed 0", f"waitNotice {REMAKE_LIMIT}", "notice", "close"]
    run = h.start(script=script)
    p = []
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    report("process failures of the web views raise no box", p)

    notices = run.notices() + [None] * 9
    p = []
    p += notice_shows(notices[0], PAGE_HANGS)
    p += notice_shows(notices[1], PAGE_HANGS)
    p += notice_gone(notices[2])
    report("the helpers' process exits show nothing; a hanging page shows one notice however "
           "often it is reported, closed by the page's next message", p)

    p = notice_shows(notices[3], "读取 WebView2 进程错误失败: HRESULT 0x80004005")
    report("an unreadable process failure shows its words in the strip", p)

    p = notice_shows(notices[4], PAGE_RELOADED)
    loads = [e.view for e in run.event("navigateToString")]
    expect(p, loads[:2] == [1, 1], f"pages handed to the views, by view: {loads}")
    entries = device_log(log)
    inputs = [(e["fields"].get("delete"), e["fields"].get("insert")) for e in entries
              if e["path"] == "/input"]
    expect(p, inputs[:2] == [(0, "abc"), (0, "xy")],
           f"the phone's /input commands {inputs}, want the text after the reload added")
    expect(p, logged_text(entries[:2]) == "abcxy", f"the phone's text {logged_text(entries[:2])!r}")
    report("the input page's renderer gone: the page is loaded again, the notice asks to check "
           "the phone, and the next text is added after the phone's", p)

    p = notice_gone(notices[5])
    expect(p, loads[2:4] == [2, 2], f"pages handed to the views, by view: {loads}")
    report("the pairing view's renderer gone: its page is loaded again, with no notice", p)

    p = notice_shows(notices[6], PAGE_RELOADED)
    environments = run.event("createEnvironment")
    expect(p, len(environments) == 3, f"{len(environments)} environments made, want 3")
    exits = [e for e in run.event("event") if e[2][:1] == ["ProcessFailed 0"]]
    expect(p, [e.view for e in exits] == [1, 2, 3, 4, 5, 6],
           f"browser exits reported by views {[e.view for e in exits]}")
    expect(p, loads[4:] == [3, 4, 5, 6], f"pages handed to the views, by view: {loads}")
    views = run.views()
    expect(p, views[:1] and views[0]["top"] == 4 and views[0]["shown"].get(4) == 1,
           f"after the remake: {views}")
    expect(p, inputs[2:] == [(0, "12")], f"the phone's /input commands {inputs}")
    expect(p, logged_text(entries) == "abcxy12", f"the phone's text {logged_text(entries)!r}")
    report("the browser process gone: each web view reports it, the views are made once anew on "
           "a new environment with the pairing view on top, and the next text is added after "
           "the phone's", p)

    # The budget is two remakes a minute; the three exits come within seconds of each other.
    if len(exits) == 6:
        measurements["first to third browser exit (stand-in clock)"] = \
            f"{exits[4][0] - exits[0][0]:.0f} ms"
    p = notice_shows(notices[7], REMAKE_LIMIT)
    report("a third browser exit within a minute makes no new environment; the notice asks to "
           "restart Tavelo键盘", p)


def notice_keeps_window_size(h):
    """Ten outages while typing (the phone refuses, " rN" is typed, the phone comes back and
    the next key reaches it) and one failure whose reply is 2 KiB on one line: the window keeps
    its size throughout, the web view and the strip share the client area exactly, and the long
    reply scrolls in a box of three lines instead of growing the strip."""
    pub = key_setup(h)
    log = h.work / "outages-device.jsonl"
    started = switchable_device(h, pub, log, "ten outages")
    if started is None:
        return
    port, control = started
    device = f"127.0.0.1:{port}"
    long_reply = "x" * 2048
    busy_port, _, _ = h.server(str(Path(__file__).with_name("scripted_device.py")),
                               "--status", "500", "--reason", "Internal Server Error",
                               "--body", long_reply)
    flags = h.work / "outage-flags"
    flags.mkdir()
    outages = 10
    text = ""
    script = [page_message("saveIP", device), "notice"]
    for n in range(1, outages + 1):
        text += f" r{n}"
        script += [f"waitFile {winpath(flags / f'refusing{n}')}",
                   page_message("realtime", device, text), "waitNotice", "notice",
                   f"waitFile {winpath(flags / f'back{n}')}"]
        text += "."
        script += [page_message("realtime", device, text), "waitNoNotice", "notice"]
    script += [page_message("insert", f"127.0.0.1:{busy_port}", "long"),
               "waitNotice " + COMMAND_REFUSED, "notice", "close"]
    folder = h.next_folder()
    runs = []
    program = threading.Thread(target=lambda: runs.append(h.start(script=script, timeout=300000)))
    program.start()
    p = []
    try:
        # Each outage: the phone refuses until the window shows the failure, then comes back
        # until the notice has closed.
        logged = lambda shown: sum(1 for l in lines_of(folder / "log.txt")
                                   if f"\tnotice\tshown={shown}" in l)
        for n in range(1, outages + 1):
            set_fault(control, "refuse")
            (flags / f"refusing{n}").touch()
            wait_for(lambda: logged(1) >= n, f"the notice of outage {n}")
            set_fault(control, "none")
            (flags / f"back{n}").touch()
            wait_for(lambda: logged(0) >= n + 1, f"the notice of outage {n} closed")
    except BridgeError as error:
        p.append(str(error))
    program.join(360)
    if not runs:
        report("ten outages: the program's run", ["the program's run did not end"] + p)
        return
    run = runs[0]
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    notices = run.notices()
    expect(p, len(notices) == 2 * outages + 2, f"{len(notices)} notices logged")
    sizes = {tuple(n["window"]) for n in notices if n["window"]}
    expect(p, len(sizes) == 1, f"the window's outer sizes: {sizes}")
    for i, n in enumerate(notices):
        width, height = n["client"]
        strip = n["strip"][3] if n["shown"] and n["strip"] else 0
        expect(p, n["views"].get(1) == [0, strip, width, height],
               f"notice {i}: the web view at {n['views'].get(1)}, the strip {strip} high in "
               f"{width}x{height}")
    positions = [i for i, e in enumerate(run.events) if e[1] == "notice"]
    for i, at in enumerate(positions):
        n = notices[i]
        width, height = n["client"]
        strip = n["strip"][3] if n["shown"] and n["strip"] else 0
        expect(p, bounds_before(run, at) == f"0,0,{width},{height - strip}",
               f"notice {i}: the web view's bounds {bounds_before(run, at)} with a strip "
               f"{strip} high in {width}x{height}")
    expect(p, logged_text(device_log(log)) == text,
           f"the phone's text {logged_text(device_log(log))!r}, typed {text!r}")
    report("ten outages while typing and a 2 KiB reply: the window keeps its size, the web view "
           "and the strip share the client area, every key typed reaches the phone", p)

    p = []
    last = notices[-1] if notices else None
    outage = next((n for n in notices if n["shown"] and n["editLines"]), None)
    if not last or not outage:
        report("a 2 KiB reply scrolls in three lines", ["a notice is missing"])
        return
    line = (outage["editBox"][3] - outage["editBox"][1]) / outage["editLines"]
    box = last["editBox"]
    expect(p, last["details"] and long_reply[:1000] in last["details"],
           f"the reply is not in the technical lines: {str(last['details'])[:120]!r}")
    expect(p, last["editScroll"] == 1 and last["editLines"] > 3,
           f"the long reply's box: scroll bar {last['editScroll']}, {last['editLines']} lines")
    expect(p, box and box[3] - box[1] <= 3 * line + 1,
           f"the long reply's box is {box[3] - box[1] if box else None} high, a line {line}")
    expect(p, outage["editScroll"] == 0, "a short technical text got a scroll bar")
    report("a 2 KiB reply on one line scrolls in a box of three lines with a scroll bar", p)


def keys_before_load(h, pub):
    """Keys typed into the window before its input page has loaded (real key input, while the
    title is the status line) reach the page in order once it has loaded, before the page gets
    the keyboard; what is typed after the load follows them. The page in headless Chromium,
    the text at a real tavelo-device."""
    device_file = h.work / "early-device.jsonl"
    port, _, _ = h.server(str(h.native / "tavelo-device"), "--listen", "127.0.0.1:0",
                          "--public-key", str(pub), "--log", str(device_file))
    device = f"127.0.0.1:{port}"
    saved = h.appdata[1] / "tavelokeyboard" / "last_ip.txt"
    saved.parent.mkdir(parents=True, exist_ok=True)
    saved.write_text(device, encoding="utf-8")  # the page opens with the keyboard in its text
    try:
        bridge = ChromiumBridge(h.work / "early-bridge-stderr.txt")
    except BridgeError as error:
        report("keys before the page: Chromium starts", [str(error)])
        return
    early = "ab\\bc 你好"  # a, b, Backspace, c, space and an input method's 你好
    runs = []
    program = threading.Thread(target=lambda: runs.append(
        h.start(bridge=bridge.address, timeout=300000,
                wine_env={"TAVELO_STANDIN_EARLY_KEYS": early})))
    program.start()
    step = bridge.step
    p = []
    phase = "the page loads"
    try:
        step("waitLoaded", count=1)
        phase = "the page gets the keyboard"
        step("waitFocus", view=1)
        page = step("eval", js="""({text: document.querySelector('#message').value,
            caret: document.querySelector('#message').selectionStart})""")
        expect(p, page == {"text": "ac 你好", "caret": 5}, f"the page after the load: {page}")
        phase = "typing after the load, Enter"
        step("type", text="!")
        step("press", key="Enter")
        entries = wait_for(lambda: (e := device_log(device_file)) and
                           any(x["path"] == "/insert" for x in e) and e, "the insert")
        inserts = [(x["path"], x["fields"].get("text")) for x in entries]
        expect(p, inserts == [("/insert", "ac 你好!")], f"the device got {inserts}")
        phase = "closing"
        step("closeHost")
        phase = "closed"
    except BridgeError as error:
        p += [f"{phase}: {error}", "bridge stderr:\n" + bridge.stderr()]
    finally:
        if phase != "closed":
            bridge.close()
        program.join()
        bridge.close()
    run = runs[0] if runs else None
    if run is None:
        report("keys before the page: the program's run", ["the program's run did not end"] + p)
        return
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    report("keys typed before the page had loaded reach it in order, then Enter sends them "
           "with what was typed after the load", p)

    p = []
    typed = run.event("earlyKeys")
    fields = dict(f.split("=", 1) for f in typed[0][2]) if typed else {}
    expect(p, fields.get("focus") == "main" and fields.get("sent", "").split("/")[:1] ==
           fields.get("sent", "/").split("/")[1:], f"the early keys: {typed}")
    through = run.index("earlyKeysThrough")
    loaded = run.index("event", "NavigationCompleted", view=1)
    script = run.index("executeScript", view=1)
    done = run.index("scriptCompleted", "0x00000000", view=1)
    focused = run.index("moveFocus", view=1)
    order = [through, loaded, script, done, focused]
    expect(p, None not in order and order == sorted(order),
           f"keys through the window {through}, page loaded {loaded}, script {script}, its "
           f"completion {done}, MoveFocus {focused}: not in that order")
    expect(p, len(run.event("executeScript")) == 1, f"scripts {run.event('executeScript')}")
    report("the window keeps the keys while the page loads and gives the page the keyboard "
           "only once the script has typed them", p)


def early_keys_steps(h):
    """Without a browser engine, the stand-in shows the script's steps: Alt pressed alone (the
    page's mode key), a character, Enter, Backspace and one more character, in order."""
    key_setup(h)
    run = h.start(script=["close"],
                  wine_env={"TAVELO_STANDIN_EARLY_KEYS": "\\ax\\n\\by"})
    p = []
    common_exit(p, run)
    expect(p, not run.boxes, f"boxes {run.box_texts()}")
    scripts = [e[2][0] for e in run.event("executeScript", 1)]
    want = ('steps=[{"key":"Alt","shift":false},"x",{"key":"Enter","shift":false},'
            '{"key":"Backspace","shift":false},"y"]')
    expect(p, scripts == [want], f"scripts {scripts}, want {[want]}")
    report("keys typed before the page: Alt alone, characters, Enter and Backspace go to the "
           "page as one script, in order", p)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--dist", required=True)
    ap.add_argument("--native", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--only", default="")
    args = ap.parse_args()
    h = Harness(args)
    try:
        groups = {"resources": lambda: resources(h),
                  "unit": lambda: unit_tests(h),
                  "nokey": lambda: without_key(h),
                  "pairing": lambda: pairing(h),
                  "normal": lambda: normal_start(h, key_setup(h)),
                  "start": lambda: start_failures(h),
                  "icon": lambda: icon_fallback(h),
                  "close": lambda: close_with_notice_open(h),
                  "instance": lambda: (one_window(h), start_while_closing(h)),
                  "notice": lambda: (notice_strip(h), notice_for_readers(h),
                                     notice_keeps_window_size(h)),
                  "early": lambda: (early_keys_steps(h), keys_before_load(h, key_setup(h))),
                  "processes": lambda: processes(h),
                  "order": lambda: page_order(h),
                  "rekey": lambda: key_replaced(h),
                  "calm": lambda: calm_window(h),
                  "away": lambda: (phone_away(h), phone_busy(h)),
                  "steps": lambda: (failing_steps(h), minimised_while_loading(h)),
                  "runtime": lambda: runtime_lookup(h),
                  "guard": lambda: page_stays_ours(h),
                  "bridge": lambda: real_page(h, key_setup(h)),
                  "screen": lambda: small_screen(h),
                  "installer": lambda: installer(h)}
        chosen = [name for name in args.only.split(",") if name] or list(groups)
        unknown = [name for name in chosen if name not in groups]
        if unknown:
            report(f"the groups asked for exist ({', '.join(groups)})", [f"unknown: {unknown}"])
            chosen = []
        for name, group in groups.items():
            if name in chosen:
                # A group that breaks off is one failure with its trace; the others still run
                # and the totals line still comes.
                try:
                    group()
                except Exception:  # noqa: BLE001 - any error of a group is a failed case
                    report(f"group {name} runs to its end", [traceback.format_exc()])
    finally:
        h.stop_servers()
    for name, value in measurements.items():
        print(f"measured: {name}: {value}")
    if passed + failed == 0:
        report("at least one case ran", ["none did"])
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
