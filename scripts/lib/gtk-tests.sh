#!/usr/bin/env bash
# Tests of the GTK desktop program (ctest label gtk): real WebKitGTK under an X server, keys
# typed with xdotool, commands received by tavelo-device. Installs what is missing, starts
# Xvfb on a free display when no X server is reachable, then runs the tests of one build.
#
# Usage: scripts/lib/gtk-tests.sh [BUILD_DIR]     BUILD_DIR defaults to build
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
build_dir="$(realpath -m "${1:-build}")"
source scripts/lib/packages.sh
ensure_packages "${TAVELO_GTK_PACKAGES[@]}"

if [[ ! -x "$build_dir/bin/tavelo_gtk_tests" ]]; then
  echo "gtk-tests: $build_dir/bin/tavelo_gtk_tests is missing; build with TAVELO_BUILD_GTK=ON" >&2
  exit 1
fi

xvfb_pid=""
work=$(mktemp -d /tmp/tavelo-gtk-tests.XXXXXX)
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [[ -z "${DISPLAY:-}" ]] || ! xdpyinfo >/dev/null 2>&1; then
  # -displayfd: Xvfb takes a free display number and writes it once it accepts clients.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [[ -s "$work/display" ]] && break
    sleep 0.05
  done
  if [[ ! -s "$work/display" ]]; then
    cat "$work/xvfb.log" >&2
    echo "gtk-tests: Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=":$(head -1 "$work/display")"
  echo "gtk-tests: Xvfb on $DISPLAY"
fi

ctest --test-dir "$build_dir" -L gtk --output-on-failure
