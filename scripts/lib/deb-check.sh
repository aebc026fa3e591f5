#!/usr/bin/env bash
# Builds the .deb from the package preset (Release, no test hooks), installs it with apt-get
# (its dependencies from Debian), checks that the installed program holds no test hook but the
# ready file, starts /usr/bin/tavelo-keyboard under Xvfb until its first page (the pairing view,
# as the fresh profile holds no signing key) has loaded, then removes the package again. Needs
# root.
#
# Usage: scripts/lib/deb-check.sh [BUILD_DIR]     BUILD_DIR defaults to build-package, built
#                                                 with the package preset; another folder is
#                                                 packaged as it is
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
source scripts/lib/packages.sh
source scripts/lib/build.sh
source scripts/lib/xvfb.sh
if [[ -z "${1:-}" ]]; then
  ensure_packages "${TAVELO_BUILD_PACKAGES[@]}" "${TAVELO_GTK_PACKAGES[@]}"
  echo "== build (package preset)"
  build_preset package
fi
build_dir="$(realpath -m "${1:-build-package}")"

rm -f "$build_dir"/tavelo-keyboard_*_amd64.deb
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
# A shipped program reads no test hook from its environment: were the name of one in the
# binary, TAVELO_TEST_INJECT_SCRIPT could run any script in a page that sends signed commands.
# The ready file, which stays, shows that the search sees the program's strings at all.
grep -qa TAVELO_TEST_READY_FILE /usr/bin/tavelo-keyboard ||
  { echo "no TAVELO_TEST_READY_FILE in /usr/bin/tavelo-keyboard: the search is broken" >&2; exit 1; }
for bin in /usr/bin/tavelo-keyboard /usr/bin/tavelo-key /usr/bin/tavelo-send; do
  if hooks=$(grep -aoE 'TAVELO_TEST_[A-Z_]+' "$bin" | grep -v '^TAVELO_TEST_READY_FILE$' | sort -u) &&
    [[ -n $hooks ]]; then
    echo "test hooks in the installed $bin: $hooks" >&2
    exit 1
  fi
done
echo "== no test hook in the installed programs but TAVELO_TEST_READY_FILE"
TAVELO_TEST_READY_FILE="$work/ready" /usr/bin/tavelo-keyboard 2>"$work/err" &
keyboard_pid=$!
for _ in $(seq 400); do [[ -s "$work/ready" ]] && break; sleep 0.05; done
if [[ ! -s "$work/ready" ]]; then
  cat "$work/err" >&2
  echo "the installed tavelo-keyboard did not load its page" >&2
  exit 1
fi
echo "== installed, and /usr/bin/tavelo-keyboard shows its pairing view on $DISPLAY (Xvfb)"
