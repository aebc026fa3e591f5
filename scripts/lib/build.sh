# Sourced: configure and build one CMake preset quietly, printing the log on failure.
build_preset() {
  local preset=$1 log
  log=$(mktemp)
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$(nproc)"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "build of preset $preset failed" >&2
    return 1
  fi
  rm -f "$log"
}
