"""Starts tests/windows/chromium_bridge.mjs (headless Chromium behind the stand-in WebView2
runtime) and sends it steps: one JSON object per line on its stdin, one answer per line on its
stdout. See the bridge's header for the steps."""
import json
import os
import queue
import subprocess
import threading
import time
from pathlib import Path

# Every step waits for a condition inside the bridge, which has its own hang guard; this one
# only ends a run whose bridge stopped answering altogether.
HANG_GUARD_S = 300


class BridgeError(Exception):
    pass


class ChromiumBridge:
    def __init__(self, log_path):
        script = Path(__file__).with_name("chromium_bridge.mjs")
        self.log_path = Path(log_path)
        self._log = open(self.log_path, "w", encoding="utf-8")
        self.proc = subprocess.Popen(["node", str(script)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self._log, text=True,
                                     encoding="utf-8", bufsize=1)
        self._answers = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        first = self._next()
        self.address = first["listening"]
        self.profile = first["profile"]

    def _read(self):
        for line in self.proc.stdout:
            self._answers.put(line)
        self._answers.put(None)

    def _next(self):
        try:
            line = self._answers.get(timeout=HANG_GUARD_S)
        except queue.Empty:
            raise BridgeError("the bridge stopped answering") from None
        if line is None:
            raise BridgeError(f"the bridge ended (exit {self.proc.poll()}):\n{self.stderr()}")
        return json.loads(line)

    def step(self, do, **fields):
        self.proc.stdin.write(json.dumps({"do": do, **fields}, ensure_ascii=False) + "\n")
        self.proc.stdin.flush()
        reply = self._next()
        if not reply.get("ok"):
            raise BridgeError(f"step {do} {fields}: {reply.get('error')}")
        return reply["value"]

    def state(self):
        return self.step("state")

    def stderr(self):
        self._log.flush()
        return self.log_path.read_text(encoding="utf-8", errors="replace")

    def close(self):
        """Ends the bridge, which closes its Chromium; True when no Chromium is left."""
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write('{"do":"quit"}\n')
                self.proc.stdin.flush()
                self.proc.stdin.close()
            except OSError:
                pass
            try:
                self.proc.wait(HANG_GUARD_S)
            except subprocess.TimeoutExpired:
                self.proc.terminate()  # the bridge closes Chromium on SIGTERM too
                try:
                    self.proc.wait(60)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
        self._log.close()
        return self._wait_chromium_gone()

    def _chromium_processes(self):
        """Live processes (not zombies) whose command line names this bridge's profile."""
        found = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                cmdline = (entry / "cmdline").read_bytes()
                live = (entry / "stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
            except (OSError, IndexError):
                continue
            if live and self.profile.encode() in cmdline:
                found.append(int(entry.name))
        return found

    def _wait_chromium_gone(self):
        deadline = time.monotonic() + HANG_GUARD_S
        while self._chromium_processes():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True
