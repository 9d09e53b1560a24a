# Helpers for end-to-end scenarios; sourced inside the scenario's X server and D-Bus session.
# Environment from run-scenario: QM_BIN (the program), QM_T (scratch folder), QM_DATA (the
# program's per-user data folder).

QM_FAILED=0
QM_PID=

pass() { echo "  ok: $1"; }
failure() {
  echo "  FAILED: $1" >&2
  QM_FAILED=$((QM_FAILED + 1))
}

# expect_eq <what> <actual> <expected>
expect_eq() {
  if [[ "$2" == "$3" ]]; then
    pass "$1"
  else
    failure "$1"$'\n'"    expected: $(printf '%q' "$3")"$'\n'"    actual:   $(printf '%q' "$2")"
  fi
}

# wait_for <seconds> <command...>: true once the command succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# app_start [args...]: starts the program, its standard error into $QM_T/stderr.log.
app_start() {
  "$QM_BIN" "$@" 2>>"$QM_T/stderr.log" &
  QM_PID=$!
}

# The X window of the program's main window (mapped or not).
main_window() { xdotool search --name '^Quillmere$' 2>/dev/null | head -n 1; }
has_main_window() { [[ -n $(main_window) ]]; }

# app_stop [signal]: ends the program and prints its exit code.
app_stop() {
  local code=0
  kill -"${1:-TERM}" "$QM_PID" 2>/dev/null
  wait "$QM_PID" || code=$?
  QM_PID=
  echo "$code"
}

# Program output other than the lines a scenario expects.
app_stderr() { cat "$QM_T/stderr.log" 2>/dev/null; }

e2e_finish() {
  if [[ -n $QM_PID ]]; then kill -KILL "$QM_PID" 2>/dev/null; fi
  if ((QM_FAILED > 0)); then
    echo "--- program standard error:" >&2
    app_stderr >&2
    exit 1
  fi
}
