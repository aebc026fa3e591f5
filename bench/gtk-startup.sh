#!/usr/bin/env bash
# Measures tavelo-keyboard under an X server (Xvfb when none is reachable):
#  - start time: process start to the page having loaded (the program's ready file), 5 runs;
#  - memory after start-up: RSS and PSS of the program and of its WebKit processes;
#  - CPU used while idle for 10 s;
#  - realtime mode, keystroke to the device's log: 10 keys, each after a pause.
# Usage: bench/gtk-startup.sh [BUILD_DIR]     BUILD_DIR defaults to build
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

"$bin/tavelo-key" generate 2>/dev/null | head -1 >"$work/public-key.txt"
"$bin/tavelo-device" --listen 127.0.0.1:0 --public-key "$work/public-key.txt" \
  --log "$work/device.jsonl" >"$work/device.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/device.out" && break; sleep 0.05; done
mkdir -p "$XDG_CONFIG_HOME/tavelokeyboard"
grep -oE '127\.0\.0\.1:[0-9]+' "$work/device.out" | tr -d '\n' >"$XDG_CONFIG_HOME/tavelokeyboard/last_ip.txt"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now_us() { date +%s%6N; }

start_window() {  # starts the program, waits for its ready file; sets keyboard_pid, start_ms
  rm -f "$work/ready"
  local t0
  t0=$(now_us)
  TAVELO_TEST_READY_FILE="$work/ready" "$bin/tavelo-keyboard" 2>/dev/null &
  keyboard_pid=$!
  for _ in $(seq 1000); do [[ -s "$work/ready" ]] && break; sleep 0.01; done
  start_ms=$(( ($(head -1 "$work/ready") - t0) / 1000 ))
}
stop_window() { kill "$keyboard_pid"; wait "$keyboard_pid" 2>/dev/null || true; }

echo "== start to page loaded (ms), 5 runs"
times=()
for _ in 1 2 3 4 5; do
  start_window
  times+=("$start_ms")
  stop_window
done
echo "   runs: ${times[*]}   median: $(printf '%s\n' "${times[@]}" | median)"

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
