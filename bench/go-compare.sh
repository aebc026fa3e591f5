#!/usr/bin/env bash
# Compares the program's per-command cost with the same work written with Go's standard
# library (bench/go), in interleaved rounds against ONE tavelo-device:
#  - key load + signed body, mean µs per command: gobench keysign against tavelo_bench's
#    BM_KeyLoadAndSignedBody (and BM_CachedKeyLoadAndSignedBody when the binary has it);
#  - a whole signed POST /input on a new connection, p50/p99/max µs over POSTS commands:
#    gobench post against BM_PostSignedToDevice (and BM_PostSignedToDeviceCachedKey), all
#    sending to the same device.
# Go goes first in odd rounds, C++ in even ones. Prints each round and the median of all.
# Usage: bench/go-compare.sh [BUILD_DIR]     BUILD_DIR defaults to build
#   ROUNDS=5  POSTS=2000 (commands per post bench)  KEY_TIME=1s (Go key bench duration)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="$(realpath -m "${1:-build}")"
bin="$build/bin"
rounds="${ROUNDS:-5}"
posts="${POSTS:-2000}"
key_time="${KEY_TIME:-1s}"
source scripts/lib/packages.sh

for tool in tavelo_bench tavelo-key tavelo-device; do
  if [[ ! -x "$bin/$tool" ]]; then
    echo "missing $bin/$tool: cmake --build --preset default --target tavelo_bench tavelo-key tavelo-device" >&2
    exit 1
  fi
done
benches=$("$bin/tavelo_bench" --benchmark_list_tests)
if ! grep -q '^BM_PostSignedToDevice' <<<"$benches"; then
  echo "$bin/tavelo_bench has no BM_PostSignedToDevice" >&2
  exit 1
fi

ensure_packages golang-go
# The Go build keeps its cache in the build folder; nothing goes to $HOME, nothing is fetched.
gobuild="$build/gobench"
mkdir -p "$gobuild"
(cd bench/go && GOCACHE="$gobuild/cache" GOPATH="$gobuild/gopath" GOENV=off GOFLAGS='' \
  GOPROXY=off GO111MODULE=on go build -trimpath -o "$gobuild/gobench" .)
gobench="$gobuild/gobench"

work=$(mktemp -d /tmp/tavelo-go-compare.XXXXXX)
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" HOME="$work"
device_pid=""
cleanup() {
  [[ -n "$device_pid" ]] && kill "$device_pid" 2>/dev/null && wait "$device_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/tavelo-key" generate 2>/dev/null | head -1 >"$work/public-key.txt"
# The device prints its whole text after every command: only the first line (the address) is
# kept, the rest is counted, to check at the end that every command was accepted.
"$bin/tavelo-device" --listen 127.0.0.1:0 --public-key "$work/public-key.txt" \
  > >(head -1 >"$work/device.out"; wc -l >"$work/device.count") 2>"$work/device.err" &
device_pid=$!
for _ in $(seq 200); do grep -q listening "$work/device.out" 2>/dev/null && break; sleep 0.05; done
if ! grep -q listening "$work/device.out" 2>/dev/null; then
  echo "tavelo-device did not start:" >&2
  cat "$work/device.err" >&2
  exit 1
fi
address=$(grep -oE '127\.0\.0\.1:[0-9]+' "$work/device.out")

key_filter='^BM_KeyLoadAndSignedBody$'
cached=0
if grep -q '^BM_CachedKeyLoadAndSignedBody' <<<"$benches"; then
  key_filter='(^BM_KeyLoadAndSignedBody$|^BM_CachedKeyLoadAndSignedBody)'
  cached=1
fi

post_filter='^BM_PostSignedToDevice(/|$)'
post_benches=1
if grep -q '^BM_PostSignedToDeviceCachedKey' <<<"$benches"; then
  post_filter='^BM_PostSignedToDevice(CachedKey)?(/|$)'
  post_benches=2
fi

results="$work/results.tsv"
: >"$results"

# Google Benchmark's JSON: the figures as "round work side value" lines; a benchmark that
# stopped with an error fails the run.
cpp_figures() {  # round json_file
  python3 - "$1" "$2" >>"$results" <<'PY'
import json, sys
round_, path = sys.argv[1], sys.argv[2]
scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
for b in json.load(open(path))["benchmarks"]:
    name = b["name"]
    if b.get("error_occurred"):
        sys.exit(f"{name}: {b.get('error_message', 'failed')}")
    if name.startswith("BM_PostSignedToDevice"):
        side = "cpp_cached" if name.startswith("BM_PostSignedToDeviceCachedKey") else "cpp"
        for q in ("p50", "p99", "max"):
            print(f"{round_}\tpost_{q}\t{side}\t{b[q + '_us']}")
    elif name.startswith("BM_CachedKeyLoadAndSignedBody"):
        print(f"{round_}\tkey\tcpp_cached\t{b['real_time'] * scale[b['time_unit']]}")
    elif name.startswith("BM_KeyLoadAndSignedBody"):
        print(f"{round_}\tkey\tcpp\t{b['real_time'] * scale[b['time_unit']]}")
PY
}

go_key() {
  local line
  line=$("$gobench" keysign -time "$key_time")
  awk -v r="$1" '{sub("mean_us=", "", $3); printf "%s\tkey\tgo\t%s\n", r, $3}' <<<"$line" >>"$results"
}
cpp_key() {
  "$bin/tavelo_bench" --benchmark_filter="$key_filter" --benchmark_format=json \
    >"$work/key.json" 2>"$work/key.err" || { cat "$work/key.err" >&2; exit 1; }
  cpp_figures "$1" "$work/key.json"
}
go_post() {
  local line
  line=$("$gobench" post -n "$posts" "$address")
  awk -v r="$1" '{for (i = 3; i <= NF; i++) { split($i, kv, "="); sub("_us", "", kv[1]);
    printf "%s\tpost_%s\tgo\t%s\n", r, kv[1], kv[2] }}' <<<"$line" >>"$results"
}
cpp_post() {
  if ((posts != 2000)); then echo "(BM_PostSignedToDevice always sends 2000)" >&2; fi
  TAVELO_BENCH_DEVICE="$address" "$bin/tavelo_bench" --benchmark_filter="$post_filter" \
    --benchmark_format=json >"$work/post.json" 2>"$work/post.err" || { cat "$work/post.err" >&2; exit 1; }
  cpp_figures "$1" "$work/post.json"
}

echo "Go: $(go version)   cores: $(nproc)   load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "device: $address   rounds: $rounds   commands per post bench: $posts"
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then order=(go cpp); else order=(cpp go); fi
  echo "round $r: ${order[0]} first" >&2
  for side in "${order[@]}"; do "${side}_key" "$r"; done
  for side in "${order[@]}"; do "${side}_post" "$r"; done
done

kill "$device_pid" && wait "$device_pid" 2>/dev/null || true
device_pid=""
for _ in $(seq 200); do [[ -s "$work/device.count" ]] && break; sleep 0.05; done
expected=$((rounds * (posts + post_benches * 2000)))
accepted=$(tr -d ' ' <"$work/device.count" 2>/dev/null || echo "?")
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "device: $accepted commands accepted of $expected sent"

python3 - "$results" "$rounds" "$cached" <<'PY'
import statistics, sys
path, rounds, cached = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
fig = {}
for line in open(path):
    r, work, side, value = line.split("\t")
    fig[(int(r), work, side)] = float(value)
rows = [("key load + signed body", "key", "cpp")]
if cached:
    rows.append(("  C++ with the cached key", "key", "cpp_cached"))
for q in ("p50", "p99", "max"):
    rows.append((f"command {q}", f"post_{q}", "cpp"))
    if cached:
        rows.append(("  C++ with the cached key", f"post_{q}", "cpp_cached"))

def block(title, get):
    print(f"\n== {title}")
    print(f"{'work (µs)':<28}{'Go':>10}{'C++':>10}{'C++/Go':>9}")
    for label, work, side in rows:
        go, cpp = get(work, "go"), get(work, side)
        print(f"{label:<28}{go:>10.1f}{cpp:>10.1f}{cpp / go:>9.2f}")

for r in range(1, rounds + 1):
    block(f"round {r} ({'Go' if r % 2 else 'C++'} first)", lambda w, s: fig[(r, w, s)])
block(f"median of {rounds} rounds",
      lambda w, s: statistics.median(fig[(r, w, s)] for r in range(1, rounds + 1)))
PY
if [[ "$accepted" != "$expected" ]]; then
  echo "the device did not accept every command" >&2
  exit 1
fi
