# Sourced: configure one CMake preset and build it (all of it, or the targets named) quietly,
# printing the log on failure.
build_preset() {  # preset [target...]
  local preset=$1 log status
  shift
  local targets=()
  (($#)) && targets=(--target "$@")
  log=$(mktemp)
  # Inside `if`, so that a caller's `set -e` cannot end the script before the log is shown.
  if { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"; } \
    >"$log" 2>&1; then
    status=0
  else
    status=$?
  fi
  if [[ $status != 0 ]]; then
    cat "$log" >&2
    echo "build of preset $preset failed" >&2
  fi
  rm -f "$log"
  return "$status"
}
