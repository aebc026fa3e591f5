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
  echo "gtk-tests: $build_dir/bin/tavelo_gtk_tests is missing; build with TAVELO_BUILD_GTK=ON and TAVELO_TEST_HOOKS=ON (the default preset)" >&2
  exit 1
fi

source scripts/lib/xvfb.sh
xvfb_pid=""
trap '[[ -z "$xvfb_pid" ]] || { kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null; } || true' EXIT
if [[ -z "${DISPLAY:-}" ]] || ! xdpyinfo >/dev/null 2>&1; then
  start_xvfb
  echo "gtk-tests: Xvfb on $DISPLAY"
fi

ctest --test-dir "$build_dir" -L gtk --output-on-failure
