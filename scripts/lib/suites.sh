# Sourced by scripts/test: runs suites and keeps their counts, per part and in total.
# Nothing here relies on `set -e`; every count is read with a default, so a suite that crashes
# before its summary still gets a row (as one failure) and the totals are always printed.
#
#   begin_part NAME / end_part      bracket the suites of one part
#   packages PKG...                 installs what is missing; a failure counts as one
#   build PRESET [TARGET...]        builds once per run; a failure shows the log, counts as one
#   suite NAME KIND COMMAND...      runs a suite; KIND says how its output counts:
#       ctest    ctest's "N% tests passed, F tests failed out of T"
#       tap      node --test's TAP "# pass N" and "# fail N"
#       counted  a last line "N passed, M failed"
#       single   the exit status alone: one passed or one failed
#   artifact NAME COMMAND...        a step that writes files; it counts only when it fails

total_passed=0
total_failed=0
part_name=""
part_passed=0
part_failed=0
part_notes=()
rows=()  # "part|passed|failed|notes", one per finished part
declare -A built=()

begin_part() {
  part_name=$1
  part_passed=0
  part_failed=0
  part_notes=()
  echo
  echo "######## $part_name"
}

end_part() {
  local notes=""
  ((${#part_notes[@]})) && notes=$(IFS=';'; echo "${part_notes[*]}")
  rows+=("$part_name|$part_passed|$part_failed|$notes")
  total_passed=$((total_passed + part_passed))
  total_failed=$((total_failed + part_failed))
}

count() {  # passed failed [note]
  part_passed=$((part_passed + $1))
  part_failed=$((part_failed + $2))
  [[ -z ${3:-} ]] || part_notes+=("$3")
}

packages() {
  ensure_packages "$@" && return 0
  echo "installing packages failed: $*"
  count 0 1 "package install failed"
  return 1
}

build() {  # preset [target...]
  local key="$*"
  [[ -z ${built[$key]:-} ]] || return "${built[$key]}"
  echo "== build: preset $1${2:+, ${*:2}}"
  if build_preset "$@"; then built[$key]=0; else
    built[$key]=1
    count 0 1 "build of $key failed"
  fi
  return "${built[$key]}"
}

ctest_run() {  # ctest with the failing tests' output; CTEST_JOBS tests at once (default 2)
  ctest --output-on-failure --no-tests=error -j"${CTEST_JOBS:-2}" "$@"
}

# What a suite prints while it runs: failures and summaries, not every passing test.
live_lines() {
  case $1 in
    ctest) grep --line-buffered -E '\*\*\*|Not Run|tests passed|No tests were found' ;;
    tap) grep --line-buffered -E '^\s*not ok|^# (pass|fail|cancelled) ' ;;
    counted) grep --line-buffered -E '^== |^FAIL|^[0-9]+ passed, [0-9]+ failed$' ;;
    single) cat >/dev/null ;;
  esac
}

# The suite's log without what passing tests printed: for a failure or a crash.
failing_output() {  # kind log
  case $1 in
    ctest) grep -vE '^ *Start +[0-9]+:|^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' "$2" ;;
    tap)  # drop each passing test's line and its YAML block
      awk '/^ *# Subtest:|^TAP version|^ *1\.\.[0-9]+$/ { next }
           /^ *ok [0-9]+ / { skip = 1; next }
           skip && /^ *\.\.\.$/ { skip = 0; next }
           skip && /^ *(---|duration_ms:|type:)/ { next }
           { skip = 0; print }' "$2" ;;
    counted) grep -vE '^ok ' "$2" ;;
    single) tail -n 80 "$2" ;;
  esac
}

# Reads "passed failed" from a suite's log; prints nothing when the log has no summary.
summary_counts() {  # kind log status
  local line
  case $1 in
    ctest)
      line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$2" | tail -n 1)
      [[ -n $line ]] || return 0
      sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2 \1/' <<<"$line" |
        awk '{ print $1 - $2, $2 }'
      ;;
    tap)
      local pass fail cancelled
      pass=$(grep -E '^# pass [0-9]+$' "$2" | tail -n 1 | awk '{ print $3 }')
      fail=$(grep -E '^# fail [0-9]+$' "$2" | tail -n 1 | awk '{ print $3 }')
      cancelled=$(grep -E '^# cancelled [0-9]+$' "$2" | tail -n 1 | awk '{ print $3 }')
      [[ -n $pass && -n $fail ]] || return 0
      echo "$pass $((fail + ${cancelled:-0}))"
      ;;
    counted)
      grep -E '^[0-9]+ passed, [0-9]+ failed$' "$2" | tail -n 1 | awk '{ print $1, $3 }'
      ;;
    single)
      if [[ $3 == 0 ]]; then echo "1 0"; else echo "0 1"; fi
      ;;
  esac
}

suite() {  # name kind command...
  local name=$1 kind=$2 log status counts passed failed note=""
  shift 2
  log=$(mktemp)
  echo "== $name"
  "$@" 2>&1 | tee "$log" | live_lines "$kind"
  status=${PIPESTATUS[0]}
  counts=$(summary_counts "$kind" "$log" "$status")
  if [[ -z $counts ]]; then
    passed=0 failed=1 note="$name: ended without its summary (exit status $status)"
  else
    read -r passed failed <<<"$counts"
    if ((failed > 0)); then
      note="$name: $failed failed"
    elif [[ $status != 0 ]]; then
      failed=1 note="$name: exit status $status although no test failed"
    fi
  fi
  if [[ -n $note ]]; then
    echo "---- output of $name (passing tests left out)"
    failing_output "$kind" "$log"
    echo "---- end of $name"
  fi
  echo "-- $name: $passed passed, $failed failed${note:+ ($note)}"
  count "$passed" "$failed" "$note"
  rm -f "$log"
}

artifact() {  # name command...
  local name=$1 log status
  shift
  log=$(mktemp)
  echo "== $name"
  "$@" >"$log" 2>&1
  status=$?
  if [[ $status == 0 ]]; then
    echo "-- $name: written"
  else
    echo "---- output of $name"
    cat "$log"
    echo "-- $name: FAILED (exit status $status)"
    count 0 1 "$name failed"
  fi
  rm -f "$log"
}

# One fuzz target for TAVELO_FUZZ_SECONDS (default 30), starting from its committed corpus.
run_fuzz_target() {  # binary
  local target=$1 name corpus status
  name=${target##*/fuzz_}
  corpus=$(mktemp -d)
  [[ -d tests/fuzz/corpus/$name ]] && cp -r "tests/fuzz/corpus/$name/." "$corpus/"
  "$target" -max_total_time="${TAVELO_FUZZ_SECONDS:-30}" -artifact_prefix=build-fuzz/ "$corpus"
  status=$?
  rm -rf "$corpus"
  return "$status"
}

print_totals() {
  local row part passed failed notes
  echo
  echo "######## totals"
  printf '%-12s %8s %8s  %s\n' part passed failed notes
  for row in "${rows[@]}"; do
    IFS='|' read -r part passed failed notes <<<"$row"
    printf '%-12s %8s %8s  %s\n' "$part" "$passed" "$failed" "${notes//;/; }"
  done
  echo "$total_passed passed, $total_failed failed"
  [[ $total_failed == 0 ]]
}
