#!/usr/bin/env bash
# The Windows program's tests under Wine inside Xvfb: cross-builds it (scripts/build-windows
# with the test helpers), builds the native tavelo-device and tavelo-page it is checked
# against, prepares one Wine prefix for the whole run under /tmp, and runs
# tests/windows/wine_cases.py. Ends with "N passed, M failed, K skipped"; exits non-zero on a
# failure or when no case ran.
# The "bridge" group shows the program's page in headless Chromium (node, puppeteer-core); the
# "screen" group starts a smaller Xvfb and a Wine prefix of its own.
#   TAVELO_WINDOWS_CASES  comma-separated groups to run (default: all): resources, unit,
#                         nokey, pairing, normal, start, icon, close, instance, notice, early,
#                         processes, order, rekey, calm, away, steps, runtime, guard, bridge,
#                         screen, installer
#   TAVELO_WINDOWS_KEEP   1 keeps the run folder (logs of every start) for a look afterwards
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
source scripts/lib/packages.sh
ensure_packages "${TAVELO_WINDOWS_PACKAGES[@]}" "${TAVELO_BUILD_PACKAGES[@]}" python3
source scripts/lib/node-deps.sh
ensure_node_deps

echo "== Windows cross build with the test helpers"
TAVELO_WINDOWS_TEST_PARTS=ON scripts/build-windows >/dev/null
echo "== native tavelo-device and tavelo-page"
log=$(mktemp)
if ! { cmake --preset default && cmake --build --preset default --target tavelo-device tavelo-page; } \
  >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
rm -f "$log"

run=$(mktemp -d /tmp/tavelo-wine.XXXXXX)
xvfb_pid=""
cleanup() {
  WINEPREFIX="$run/prefix" wineserver -k 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  if [[ "${TAVELO_WINDOWS_KEEP:-}" == 1 ]]; then echo "run folder kept: $run"; else rm -rf "$run"; fi
}
trap cleanup EXIT

# A display of our own; Xvfb names the free display number it took.
exec {display_fd}>"$run/display"
Xvfb -displayfd "$display_fd" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$run/display" ]] && break; sleep 0.1; done
exec {display_fd}>&-
[[ -s "$run/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$run/display")"

export WINEPREFIX="$run/prefix" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer dialogs: the program needs neither. No menu entries on the Linux
# side for the shortcuts the installer test makes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
echo "== Wine prefix (once per run)"
start=$(date +%s)
mkdir -p "$WINEPREFIX"
wineserver -p  # stays up between the program starts of this run
wineboot -i >/dev/null 2>&1
echo "prefix ready in $(($(date +%s) - start)) s"

python3 tests/windows/wine_cases.py --build build-windows --dist dist/windows \
  --native build/bin --work "$run/work" --only "${TAVELO_WINDOWS_CASES:-}"
