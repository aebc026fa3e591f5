#!/usr/bin/env bash
# Builds the .deb from the package preset (Release, no test hooks), installs it with apt-get
# (its dependencies from Debian), checks that the installed programs hold no test hook but the
# ready file and carry Debian's hardening (hardening-check), starts /usr/bin/tavelo-keyboard
# under Xvfb until its first page (the pairing view, as the fresh profile holds no signing key)
# has loaded, then removes the package again. Needs root. One line per check, then
# "N passed, M failed, K skipped"; a failed build or install ends it without that line.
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
ensure_packages "${TAVELO_DEB_CHECK_PACKAGES[@]}"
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
failed=0
passed=0
check() {  # name command...: one counted check, its output shown when it fails
  local name=$1
  shift
  # Into a file, not $(...): a check may leave a program running in this shell.
  if "$@" >"$work/check.out" 2>&1; then
    passed=$((passed + 1))
    echo "ok $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
    sed 's/^/   /' "$work/check.out"
  fi
}

start_xvfb
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" HOME="$work"
programs=(/usr/bin/tavelo-keyboard /usr/bin/tavelo-key /usr/bin/tavelo-send /usr/bin/tavelo-device)

installed() {
  local f status=0
  for f in "${programs[@]}" /usr/share/applications/com.tavelo.keyboard.desktop \
    /usr/share/icons/hicolor/256x256/apps/com.tavelo.keyboard.png \
    /usr/share/icons/hicolor/scalable/apps/com.tavelo.keyboard.svg; do
    [[ -e $f ]] || { echo "missing after install: $f"; status=1; }
  done
  return "$status"
}
check "the package installs the programs, desktop entry and icons" installed

# A shipped program reads no test hook from its environment: were the name of one in the
# binary, TAVELO_TEST_INJECT_SCRIPT could run any script in a page that sends signed commands.
# The ready file, which stays, shows that the search sees the program's strings at all.
no_test_hooks() {  # binary
  local hooks
  hooks=$(grep -aoE 'TAVELO_TEST_[A-Z_]+' "$1" | grep -v '^TAVELO_TEST_READY_FILE$' | sort -u)
  [[ -z $hooks ]] || { echo "test hooks in the installed $1: $hooks"; return 1; }
}
check "the search for test hooks sees TAVELO_TEST_READY_FILE in tavelo-keyboard" \
  grep -qa TAVELO_TEST_READY_FILE /usr/bin/tavelo-keyboard
for bin in /usr/bin/tavelo-keyboard /usr/bin/tavelo-key /usr/bin/tavelo-send; do
  check "no test hook in $bin" no_test_hooks "$bin"
done

# hardening-check finds control flow protection only in the "x86 feature: IBT, SHSTK" note of
# the whole program, which the linker keeps only when every object has it. Where the C
# library's start files were built without it (Debian 12's glibc), no program can have the note;
# there that one check is left out, and the objects we compiled must carry the note instead.
cet_note() { readelf -n "$1" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; }
hardening_options=()
if [[ $(uname -m) == x86_64 ]] && ! cet_note "$(c++ -print-file-name=Scrt1.o)"; then
  hardening_options+=(--nocfprotection)
  objects_have_cet_note() {
    local object without=()
    while IFS= read -r -d '' object; do cet_note "$object" || without+=("$object"); done \
      < <(find "$build_dir" -name '*.o' -print0)
    ((${#without[@]} == 0)) || { printf 'no IBT, SHSTK note: %s\n' "${without[@]}"; return 1; }
  }
  check "control flow protection in every object of $build_dir (the C library's start files have none)" \
    objects_have_cet_note
fi
for bin in "${programs[@]}"; do
  check "hardening-check ${hardening_options[*]} $bin" hardening-check "${hardening_options[@]}" "$bin"
done
# Stack clash probes appear only in functions with frames over a page, so hardening-check may
# well find none ("unknown"); that the flags reached every compile is checked here.
compiled_with_hardening() {
  python3 - "$build_dir/compile_commands.json" <<'PY'
import json, sys
wanted = ["-fstack-protector-strong", "-fstack-clash-protection", "-fcf-protection",
          "-Werror=format-security"]
entries = json.load(open(sys.argv[1]))
bad = 0
for e in entries:
    command = e.get("command", "").split()
    missing = [w for w in wanted if w not in command]
    if not any(c.startswith("-D_FORTIFY_SOURCE=") and c != "-D_FORTIFY_SOURCE=0" for c in command):
        missing.append("-D_FORTIFY_SOURCE")
    if missing:
        bad += 1
        print(f"{e['file']}: without {' '.join(missing)}")
print(f"{len(entries)} compile commands, {bad} without the hardening flags")
sys.exit(1 if bad or not entries else 0)
PY
}
check "every compile command of $build_dir has the hardening flags" compiled_with_hardening

loads_its_page() {
  TAVELO_TEST_READY_FILE="$work/ready" /usr/bin/tavelo-keyboard 2>"$work/err" &
  keyboard_pid=$!
  for _ in $(seq 400); do [[ -s "$work/ready" ]] && break; sleep 0.05; done
  [[ -s "$work/ready" ]] || { cat "$work/err"; echo "the installed tavelo-keyboard did not load its page"; return 1; }
}
check "the installed tavelo-keyboard shows its pairing view on $DISPLAY (Xvfb)" loads_its_page
echo "$passed passed, $failed failed, 0 skipped"
((failed == 0))
