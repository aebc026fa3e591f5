#!/usr/bin/env bash
# Measures tavelo-keyboard under an X server (Xvfb when none is reachable):
#  - start time: process start to the page having loaded (the ready file) and to the window
#    being mapped (the X server's MapNotify, seen by xev on the root window), against a bare
#    WebKitGTK window showing the same page (gtk_bare_window): RUNS runs of each (default 11),
#    interleaved and alternating which goes first, after one unmeasured warm-up of each;
#  - memory after start-up: RSS and PSS of the program and of its WebKit processes;
#  - CPU used while idle for 10 s;
#  - realtime mode, keystroke to the device's log: 10 keys, each after a pause.
# Usage: [RUNS=N] bench/gtk-startup.sh [BUILD_DIR]     BUILD_DIR defaults to build
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bin="$(realpath -m "${1:-build}")/bin"
source scripts/lib/xvfb.sh

work=$(mktemp -d /tmp/tavelo-gtk-bench.XXXXXX)
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" HOME="$work"
pids=()
xvfb_pid=""
cleanup() {
  for pid in "${pids[@]}" $xvfb_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
if [[ -z "${DISPLAY:-}" ]] || ! xdpyinfo >/dev/null 2>&1; then start_xvfb; fi
echo "== load before: $(uptime)"

# Every top-level window the X server maps (a window manager's frame when one runs), one line
# each: the wall clock in microseconds when xev reported it.
stamp_maps() {
  local line stamp=""
  while IFS= read -r line; do
    if [[ $line != " "* ]]; then
      stamp=""
      [[ $line == MapNotify* ]] && stamp=${EPOCHREALTIME/./}
    elif [[ -n $stamp && $line == *"override NO"* ]]; then
      echo "$stamp"
      stamp=""
    fi
  done
}
: >"$work/maps"
mkfifo "$work/xev"
stdbuf -oL xev -root -event substructure >"$work/xev" 2>/dev/null &
pids+=($!)
stamp_maps <"$work/xev" >>"$work/maps" &
pids+=($!)

"$bin/tavelo-key" generate 2>/dev/null | head -1 >"$work/public-key.txt"
"$bin/tavelo-device" --listen 127.0.0.1:0 --public-key "$work/public-key.txt" \
  --log "$work/device.jsonl" >"$work/device.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/device.out" && break; sleep 0.05; done
mkdir -p "$XDG_CONFIG_HOME/tavelokeyboard"
grep -oE '127\.0\.0\.1:[0-9]+' "$work/device.out" | tr -d '\n' >"$XDG_CONFIG_HOME/tavelokeyboard/last_ip.txt"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Quartiles with linear interpolation between ranks: "Q1 median Q3" of the numbers on stdin.
quartiles() {
  sort -n | awk '{a[NR]=$1}
    function q(p,  h, i) { h = (NR - 1) * p + 1; i = int(h); return a[i] + (h - i) * (a[i + 1] - a[i]) }
    END {printf "%.0f %.0f %.0f\n", q(0.25), q(0.5), q(0.75)}'
}
now_us() { date +%s%6N; }

start_window() {  # [PROGRAM]: starts it (tavelo-keyboard by default), waits for its ready file
                  # and its window mapped; sets keyboard_pid, start_ms, map_ms
  rm -f "$work/ready"
  local t0 maps_before
  maps_before=$(wc -l <"$work/maps")
  t0=$(now_us)
  TAVELO_TEST_READY_FILE="$work/ready" "${1:-$bin/tavelo-keyboard}" 2>/dev/null &
  keyboard_pid=$!
  for _ in $(seq 3000); do [[ -s "$work/ready" ]] && break; sleep 0.01; done
  if [[ ! -s "$work/ready" ]]; then
    echo "gtk-startup: ${1:-tavelo-keyboard} wrote no ready file" >&2
    exit 1
  fi
  start_ms=$(( ($(head -1 "$work/ready") - t0) / 1000 ))
  for _ in $(seq 3000); do (($(wc -l <"$work/maps") > maps_before)) && break; sleep 0.01; done
  if (($(wc -l <"$work/maps") <= maps_before)); then
    echo "gtk-startup: ${1:-tavelo-keyboard} mapped no window" >&2
    exit 1
  fi
  map_ms=$(( ($(sed -n "$((maps_before + 1))p" "$work/maps") - t0) / 1000 ))
}
stop_window() { kill "$keyboard_pid"; wait "$keyboard_pid" 2>/dev/null || true; }

runs=${RUNS:-11}
real="$bin/tavelo-keyboard"
bare="$bin/gtk_bare_window"
echo "== start to page loaded and to window mapped (ms), $runs runs each, interleaved"
for program in "$real" "$bare"; do start_window "$program"; stop_window; done  # warm-up
real_times=()
bare_times=()
real_maps=()
bare_maps=()
for ((i = 0; i < runs; i++)); do
  order=("$real" "$bare")
  ((i % 2 == 0)) || order=("$bare" "$real")
  for program in "${order[@]}"; do
    start_window "$program"
    stop_window
    if [[ "$program" == "$real" ]]; then
      real_times+=("$start_ms")
      real_maps+=("$map_ms")
    else
      bare_times+=("$start_ms")
      bare_maps+=("$map_ms")
    fi
  done
done
summary() {  # WHAT LABEL TIMES...: prints the runs, their median and IQR; sets last_median
  local what=$1 label=$2 q1 med q3
  shift 2
  read -r q1 med q3 < <(printf '%s\n' "$@" | quartiles)
  printf '   %-15s %-13s median %5d   IQR %4d (Q1 %d, Q3 %d)   runs: %s\n' \
    "$label" "$what" "$med" $((q3 - q1)) "$q1" "$q3" "$*"
  last_median=$med
}
ratio() { printf '%.3f' "$(echo "scale=4; $1 / $2" | bc)"; }
summary "page loaded" tavelo-keyboard "${real_times[@]}"; real_med=$last_median
summary "page loaded" "bare window" "${bare_times[@]}"; bare_med=$last_median
summary "window mapped" tavelo-keyboard "${real_maps[@]}"; real_map_med=$last_median
summary "window mapped" "bare window" "${bare_maps[@]}"; bare_map_med=$last_median
echo "   ratio tavelo-keyboard / bare window (medians): page loaded $(ratio "$real_med" "$bare_med")," \
  "window mapped $(ratio "$real_map_med" "$bare_map_med")"

start_window
pids+=("$keyboard_pid")
sleep 2
family() { echo "$keyboard_pid"; pgrep -P "$keyboard_pid" || true; }
echo "== memory 2 s after start-up"
for pid in $(family); do
  awk -v name="$(cat /proc/$pid/comm)" '/^Rss:/ {rss=$2} /^Pss:/ {pss=$2}
    END {printf "   %-18s RSS %6.1f MiB   PSS %6.1f MiB\n", name, rss/1024, pss/1024}' \
    "/proc/$pid/smaps_rollup"
done

cpu_ticks() { for pid in $(family); do awk '{print $14 + $15}' "/proc/$pid/stat"; done | paste -sd+ | bc; }
before=$(cpu_ticks)
sleep 10
after=$(cpu_ticks)
hz=$(getconf CLK_TCK)
echo "== CPU while idle for 10 s (program and WebKit processes): $(( (after - before) * 1000 / hz )) ms"

echo "== realtime mode: key press to the device's log entry (ms), 10 keys"
win=$(xdotool search --sync --onlyvisible --pid "$keyboard_pid" | head -1)
xdotool windowfocus --sync "$win"
xdotool mousemove --window "$win" 750 450 click 1
xdotool key alt
lat=()
for key in a b c d e f g h i j; do
  count=$(wc -l <"$work/device.jsonl" 2>/dev/null || echo 0)
  t0=$(now_us)
  xdotool key "$key"
  for _ in $(seq 2000); do
    (($(wc -l <"$work/device.jsonl" 2>/dev/null || echo 0) > count)) && break
    sleep 0.001
  done
  written=$(stat -c %.6Y "$work/device.jsonl" | tr -d .)
  lat+=($(( (written - t0) / 1000 )))
  sleep 0.3
done
echo "   keys: ${lat[*]}   median: $(printf '%s\n' "${lat[@]}" | median)"
echo "   device text: $(tail -1 "$work/device.out")"
echo "== load after: $(uptime)"
