#!/usr/bin/env bash
# Builds the .deb from one build, installs it with apt-get (its dependencies from Debian),
# starts the installed /usr/bin/tavelo-keyboard under Xvfb until its page has loaded, then
# removes the package again. Needs root.
#
# Usage: scripts/lib/deb-check.sh [BUILD_DIR]     BUILD_DIR defaults to build
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
build_dir="$(realpath -m "${1:-build}")"
source scripts/lib/xvfb.sh

(cd "$build_dir" && cpack -G DEB >/dev/null)
deb=$(ls "$build_dir"/tavelo-keyboard_*_amd64.deb | head -1)
echo "== $deb"
dpkg-deb -f "$deb" Package Version Depends | sed 's/^/   /'
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >/dev/null

work=$(mktemp -d /tmp/tavelo-deb.XXXXXX)
xvfb_pid=""
keyboard_pid=""
cleanup() {
  for pid in $keyboard_pid $xvfb_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout=300 tavelo-keyboard \
    >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" HOME="$work"
for f in /usr/bin/tavelo-keyboard /usr/bin/tavelo-key /usr/bin/tavelo-send /usr/bin/tavelo-device \
  /usr/share/applications/com.tavelo.keyboard.desktop \
  /usr/share/icons/hicolor/256x256/apps/com.tavelo.keyboard.png \
  /usr/share/icons/hicolor/scalable/apps/com.tavelo.keyboard.svg; do
  [[ -e $f ]] || { echo "missing after install: $f" >&2; exit 1; }
done
TAVELO_TEST_READY_FILE="$work/ready" /usr/bin/tavelo-keyboard 2>"$work/err" &
keyboard_pid=$!
for _ in $(seq 400); do [[ -s "$work/ready" ]] && break; sleep 0.05; done
if [[ ! -s "$work/ready" ]]; then
  cat "$work/err" >&2
  echo "the installed tavelo-keyboard did not load its page" >&2
  exit 1
fi
echo "== installed, and /usr/bin/tavelo-keyboard shows its page on $DISPLAY (Xvfb)"
