# Sourced by scripts/test: runs suites and keeps their counts, per part and in total.
# Nothing here relies on `set -e`; every count is read with a default, so a suite that crashes
# before its summary still gets a row (as one failure) and the totals are always printed.
# Skipped tests are counted and shown, never folded into the passed ones. A suite or a part
# that ran no test at all fails: a run that checked nothing must not read as a pass.
#
#   begin_part NAME / end_part      bracket the suites of one part
#   packages PKG...                 installs what is missing; a failure counts as one
#   build PRESET [TARGET...]        builds once per run; a failure shows the log, counts as one
#   suite NAME KIND COMMAND...      runs a suite; KIND says how its output counts:
#       ctest    ctest's "N% tests passed, F tests failed out of T" and its list of the tests
#                that did not run (skipped, disabled)
#       tap      node --test's TAP "# pass", "# fail", "# cancelled", "# skipped", "# todo"
#       counted  a last line "N passed, M failed, K skipped"
#       single   the exit status alone: one passed or one failed
#   artifact NAME COMMAND...        a step that writes files; it counts only when it fails

total_passed=0
total_failed=0
total_skipped=0
part_name=""
part_passed=0
part_failed=0
part_skipped=0
part_notes=()
rows=()  # "part|passed|failed|skipped|notes", one per finished part
declare -A built=()

begin_part() {
  part_name=$1
  part_passed=0
  part_failed=0
  part_skipped=0
  part_notes=()
  echo
  echo "######## $part_name"
}

end_part() {
  local notes=""
  if ((part_passed + part_failed == 0)); then
    echo "-- part $part_name ran no test"
    count 0 1 0 "part $part_name ran no test"
  fi
  ((${#part_notes[@]})) && notes=$(IFS=';'; echo "${part_notes[*]}")
  rows+=("$part_name|$part_passed|$part_failed|$part_skipped|$notes")
  total_passed=$((total_passed + part_passed))
  total_failed=$((total_failed + part_failed))
  total_skipped=$((total_skipped + part_skipped))
}

count() {  # passed failed skipped [note]
  part_passed=$((part_passed + $1))
  part_failed=$((part_failed + $2))
  part_skipped=$((part_skipped + $3))
  [[ -z ${4:-} ]] || part_notes+=("$4")
}

packages() {
  ensure_packages "$@" && return 0
  echo "installing packages failed: $*"
  count 0 1 0 "package install failed"
  return 1
}

build() {  # preset [target...]
  local key="$*"
  [[ -z ${built[$key]:-} ]] || return "${built[$key]}"
  echo "== build: preset $1${2:+, ${*:2}}"
  if build_preset "$@"; then built[$key]=0; else
    built[$key]=1
    count 0 1 0 "build of $key failed"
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
    tap) grep --line-buffered -E '^\s*not ok|^\s*ok .* # (SKIP|TODO)|^# (pass|fail|cancelled|skipped|todo) ' ;;
    counted) grep --line-buffered -E '^== |^ *(FAIL|SKIP) |^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' ;;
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

tap_total() {  # word log: the last "# WORD N" of node's TAP summary
  grep -E "^# $1 [0-9]+\$" "$2" | tail -n 1 | awk '{ print $3 }'
}

# Reads "passed failed skipped" from a suite's log; prints nothing when the log has no summary.
summary_counts() {  # kind log status
  local line
  case $1 in
    ctest)
      line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$2" | tail -n 1)
      [[ -n $line ]] || return 0
      # ctest counts a skipped test among the passed and leaves a disabled one out of the total;
      # both are listed under "The following tests did not run:". A test whose program is
      # missing is "Not Run" among the failed, and stays a failure.
      local total failed notrun disabled
      read -r failed total < <(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/' <<<"$line")
      read -r notrun disabled < <(awk '
        /^The following tests did not run:/ { on = 1; next }
        on && /^[ \t]+[0-9]+ - / { n++; if (/\(Disabled\)$/) d++; next }
        { on = 0 }
        END { print n + 0, d + 0 }' "$2")
      echo "$((total - failed - (notrun - disabled))) $failed $notrun"
      ;;
    tap)
      local pass fail cancelled skipped todo
      pass=$(tap_total pass "$2")
      fail=$(tap_total fail "$2")
      cancelled=$(tap_total cancelled "$2")
      skipped=$(tap_total skipped "$2")
      todo=$(tap_total todo "$2")
      [[ -n $pass && -n $fail ]] || return 0
      echo "$pass $((fail + ${cancelled:-0})) $((${skipped:-0} + ${todo:-0}))"
      ;;
    counted)
      grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$2" | tail -n 1 |
        awk '{ print $1, $3, $5 }'
      ;;
    single)
      if [[ $3 == 0 ]]; then echo "1 0 0"; else echo "0 1 0"; fi
      ;;
  esac
}

suite() {  # name kind command...
  local name=$1 kind=$2 log status counts passed failed skipped note=""
  shift 2
  log=$(mktemp)
  echo "== $name"
  "$@" 2>&1 | tee "$log" | live_lines "$kind"
  status=${PIPESTATUS[0]}
  counts=$(summary_counts "$kind" "$log" "$status")
  if [[ -z $counts ]]; then
    passed=0 failed=1 skipped=0 note="$name: ended without its summary (exit status $status)"
  else
    read -r passed failed skipped <<<"$counts"
    if ((failed > 0)); then
      note="$name: $failed failed"
    elif ((passed == 0)); then
      failed=1 note="$name: ran no test"
    elif [[ $status != 0 ]]; then
      failed=1 note="$name: exit status $status although no test failed"
    fi
  fi
  if [[ -n $note ]]; then
    echo "---- output of $name (passing tests left out)"
    failing_output "$kind" "$log"
    echo "---- end of $name"
  fi
  echo "-- $name: $passed passed, $failed failed, $skipped skipped${note:+ ($note)}"
  count "$passed" "$failed" "$skipped" "$note"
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
    count 0 1 0 "$name failed"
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
  local row part passed failed skipped notes
  echo
  echo "######## totals"
  printf '%-12s %8s %8s %8s  %s\n' part passed failed skipped notes
  for row in "${rows[@]}"; do
    IFS='|' read -r part passed failed skipped notes <<<"$row"
    printf '%-12s %8s %8s %8s  %s\n' "$part" "$passed" "$failed" "$skipped" "${notes//;/; }"
  done
  echo "$total_passed passed, $total_failed failed, $total_skipped skipped"
  [[ $total_failed == 0 ]]
}
