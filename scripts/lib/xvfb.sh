# Sourced: start_xvfb starts Xvfb (1920x1080, 24 bit) on a free display and exports DISPLAY;
# its process id is in xvfb_pid. The caller stops it.
start_xvfb() {
  local out
  out=$(mktemp)
  # -displayfd: Xvfb takes a free display number and writes it once it accepts clients.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$out" >/dev/null 2>&1 &
  xvfb_pid=$!
  # However long a loaded machine takes, as long as Xvfb is alive.
  while [[ ! -s "$out" ]] && kill -0 "$xvfb_pid" 2>/dev/null; do
    sleep 0.05
  done
  if [[ ! -s "$out" ]]; then
    rm -f "$out"
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$(head -1 "$out")"
  rm -f "$out"
}
