# Crash drill: the program is killed with SIGKILL again and again while the service keeps changing
# the session cookie and the tray toggles "Start Minimised". After every kill cookies.json and
# settings.json each hold the last write the program had completed, and the next start is still
# signed in, also without the web view's own cookie store.
#
# Every start runs under strace, which logs the writes of both files: a write is complete once
# the rename of its temporary file onto the file has returned, and the log gives its bytes
# (crash_drill.py judges). Each drill kills once on entry to every step (open, write, fsync,
# close, rename) of a cookie write and of a settings write, a window a timed kill almost never
# hits, and each of those kills must land; QM_DRILL_RUNS more kills come after a random delay
# from the start (the start-up, the restore, the running program), in an order drawn from
# QM_DRILL_SEED. A killed process leaves the kernel's page cache behind, so this shows the order
# of the writes (the file never rewritten in place, the rename last), not whether the bytes reach
# the disk before a power cut. Last, the temporary files the kills left behind are gone after the
# next start, and one planted then is gone after a sign-out.

if ((EUID != 0)) && (($(cat /proc/sys/kernel/yama/ptrace_scope 2>/dev/null || echo 0) >= 2)); then
  e2e_skip "strace may not attach to the program here (kernel.yama.ptrace_scope)"
fi
command -v strace >/dev/null || failure "strace is installed (scripts/bootstrap)"

# A web process whose program was killed says so as it goes.
QM_STDERR_ALLOWED="WebKitWebProcess:[0-9]+\): (WARNING|ERROR) \*\*: .*(Error sending message on socket connection|didn't exit as expected)"
e2e_start_secret_store

runs=${QM_DRILL_RUNS:-4}
seed=${QM_DRILL_SEED:-$RANDOM}
RANDOM=$seed
steps=(open write fsync close rename)
schedule=()
for step in "${steps[@]}"; do schedule+=("cookies $step" "settings $step"); done
for ((i = 0; i < runs; i++)); do schedule+=(timed); done
for ((i = ${#schedule[@]} - 1; i > 0; i--)); do
  j=$((RANDOM % (i + 1)))
  entry=${schedule[i]} schedule[i]=${schedule[j]} schedule[j]=$entry
done
echo "  drill: a kill in each of the ${#steps[@]} write steps of both files and $runs timed," \
  "seed $seed (rerun with QM_DRILL_SEED=$seed QM_DRILL_RUNS=$runs)"

port=$(cat "$QM_T/port")
log=$QM_T/requests.log
state=$QM_T/drill-state.json
all_calls=openat,open,creat,write,writev,pwrite64,fsync,fdatasync,close,rename,renameat,renameat2
export -f cookie_file

# step_calls <step>: the system calls of that step.
step_calls() {
  case $1 in
    open) echo openat,open,creat ;;
    write) echo write,writev,pwrite64 ;;
    fsync) echo fsync,fdatasync ;;
    close) echo close ;;
    rename) echo rename,renameat,renameat2 ;;
  esac
}

# traced_paths <cookies|settings|both> [step]: strace's path filter for the writes of those
# files, one word a line. The files themselves count for the steps only a writer in place makes
# on them (their reads open and close them too).
traced_paths() {
  local file names=(cookies settings)
  [[ $1 != both ]] && names=("$1")
  for file in "${names[@]}"; do
    if [[ $file == cookies ]]; then
      printf '%s\n' -P "$QM_DATA/cookies.tmp.$QM_PID"
    else
      printf '%s\n' -P "$QM_DATA/settings.json.tmp"
    fi
    [[ -z ${2:-} || $2 == write || $2 == fsync ]] && printf '%s\n' -P "$QM_DATA/$file.json"
  done
  return 0
}

# drill_start <files> [step]: starts the program and strace on it before it reaches its first
# write; with a step, strace kills it on entry to that step of the files' writes.
trace=
tracer=
drill_start() {
  trace=$QM_T/strace.$((++starts)).log
  # The launcher lets strace, which is not its parent, attach where only a parent may (Yama's
  # ptrace scope 1), then becomes the program.
  /usr/bin/python3 -c 'import ctypes, os, sys
ctypes.CDLL(None).prctl(0x59616D61, ctypes.c_ulong(2**64 - 1), 0, 0, 0)
os.execv(sys.argv[1], sys.argv[1:])' "$QM_BIN" 2>>"$QM_T/stderr.log" &
  QM_PID=$!
  local i
  for ((i = 0; i < 2000; i++)); do
    [[ $(readlink "/proc/$QM_PID/exe") == "$QM_BIN" ]] && break
    sleep 0.005
  done
  local options paths
  options=(-f --detach-on=execve -q -ttt -y -xx -s 65536 -e signal=none -o "$trace")
  mapfile -t paths < <(traced_paths "$@")
  options+=("${paths[@]}" -e trace="$all_calls")
  [[ -n ${2:-} ]] && options+=(-e inject="$(step_calls "$2")":signal=KILL)
  strace "${options[@]}" -p "$QM_PID" 2>"$QM_T/strace.err" &
  tracer=$!
  if ! wait_for 20 bash -c '[[ $(sed -n "s/^TracerPid:\t//p" /proc/$1/status) != 0 ]]' _ \
      "$QM_PID"; then
    failure "strace attaches to the program: $(cat "$QM_T/strace.err")"
    return 1
  fi
}

# drill_stop [signal]: ends the program (already dead after a kill that landed) and its tracer.
drill_stop() {
  app_stop "${1:-KILL}"
  wait_for 20 bash -c '! kill -0 "$1"' _ "$tracer" || kill "$tracer" 2>/dev/null
  wait "$tracer" 2>/dev/null
  return 0
}

# judge <what> <watched files> <clicks> [signed-out]: the files hold what the program last
# completed; the tracked state moves on to what they hold.
minimised=
session=
judge() {
  local found
  if found=$(/usr/bin/python3 "$(dirname "$QM_LIB")/crash_drill.py" "$QM_DATA" "$state" \
      "$trace" "$2" "$3" "${@:4}" 2>&1); then
    read -r minimised session <<<"$found"
    return 0
  fi
  failure "$1: $found"
  return 1
}

# The first request for the web app after line $1 of the request log, if any.
first_notes_since() {
  tail -n +"$(($1 + 1))" "$log" | grep -m1 -P '^GET http://www\.cloud\.test/notes/'
}
notes_since() { [[ -n $(first_notes_since "$1") ]]; }

# check_signed_in <what> <log line before the start> <session value in the file then>: the web
# app's first request carried the sign-in and that session value, so the restore worked from the
# file.
signed_in_checks=0
check_signed_in() {
  local first sent
  first=$(first_notes_since "$2")
  [[ -n $first ]] || return 0
  sent=$(grep -oP 'X-APPLE-DS-WEB-SESSION-TOKEN=\K[^;]*' <<<"$first")
  if [[ $first == *X-APPLE-WEBAUTH-TOKEN=webauth-secret-1* && $sent == "$3" ]]; then
    signed_in_checks=$((signed_in_checks + 1))
  else
    failure "$1: the web app's first request lacks the saved session ($3)"$'\n'"    $first"
  fi
}

tray_lines=0
tray_ready() { (($(wc -l <"$QM_T/tray.log") > tray_lines)) && tray_items; }
dead() { [[ $(ps -o stat= -p "$1" 2>/dev/null) != [^Z]* ]]; }
# Temporary cookie files of processes other than the running one.
stale_files() {
  find "$QM_DATA" -maxdepth 1 -name 'cookies.tmp.*' ! -name "cookies.tmp.${QM_PID:-none}" \
    -printf '%f\n'
}

# A sign-in, then the service turns the session cookie on every poll of the notes page.
starts=0
drill_start both || e2e_finish
expect_page "the web app loads" 30 $'Cloud Notes\thttp://www.cloud.test/notes/'
service_push go=/signin
wait_for 30 bash -c '[[ $(cookie_file) == *webauth-secret-1* ]]' || failure "the sign-in is saved"
curl -s --noproxy '*' "http://127.0.0.1:$port/__control/churn?on=1" >/dev/null
wait_for 15 bash -c '[[ $(cookie_file) == *session-churn-* ]]' ||
  failure "a turned session cookie is saved"
drill_stop
judge "after the sign-in" cookies,settings 0 || schedule=()

landed=0
killed=0
left=0
for entry in "${schedule[@]}"; do
  what="kill $((killed + 1))"
  dropped=
  if ((RANDOM % 3 == 0)); then
    rm -f "$QM_DATA/webview/cookies.sqlite"*
    dropped=", web view cookies deleted"
  fi
  lines=$(wc -l <"$log")
  saved_session=$session
  tray_lines=$(wc -l <"$QM_T/tray.log")
  read -r file step <<<"$entry"
  clicks=0
  if [[ $file == timed ]]; then
    # After a random delay, with perhaps a click on the way.
    drill_start both || break
    delay=$((200 + RANDOM % 5800))
    click_at=$((RANDOM % 2 ? RANDOM % delay : delay))
    sleep "$((click_at / 1000)).$(printf '%03d' $((click_at % 1000)))"
    if ((click_at < delay)) && tray_ready >/dev/null 2>&1; then
      tray_click "Start Minimised" >/dev/null 2>&1
      clicks=1
      dropped="$dropped, clicked at $click_at ms"
    fi
    rest=$((delay - click_at))
    sleep "$((rest / 1000)).$(printf '%03d' $((rest % 1000)))"
    drill_stop
    what="$what (${delay} ms after the start$dropped)"
    watched=cookies,settings
  else
    # On entry to one step of a write: the cookie file's comes with the periodic save (the
    # service turns the cookie all the time), the settings file's with a click.
    drill_start "$file" "$step" || break
    what="$what ($file write, on $step$dropped)"
    if [[ $file == settings ]]; then
      wait_for 30 tray_ready || failure "$what: the tray comes up"
      tray_click "Start Minimised" >/dev/null 2>&1
      clicks=1
      # A click the menu missed while it settled is made again; a write from the first one
      # would have met the kill.
      wait_for 15 dead "$QM_PID" || tray_click "Start Minimised" >/dev/null 2>&1
    fi
    if ! wait_for 40 dead "$QM_PID"; then
      drill_stop
      failure "$what: the kill did not land (no $file $step within 40 s)"
    elif drill_stop && ((QM_CODE == 137)) &&
        /usr/bin/python3 "$(dirname "$QM_LIB")/crash_drill.py" steps "$trace" |
        grep -qxE "$(step_calls "$step" | tr , '|')"; then
      landed=$((landed + 1))
    else
      failure "$what: the program ended, but not on the kill (exit code $QM_CODE)"
    fi
    watched=$file
  fi
  left=$((left + $(stale_files | wc -l)))
  echo "  $what"
  judge "$what" "$watched" "$clicks" || break
  killed=$((killed + 1))
  check_signed_in "$what" "$lines" "$saved_session"
done
expect_eq "every write step of both files was hit" "$landed" $((2 * ${#steps[@]}))

# gone_pid: the id of a process that has ended.
gone_pid() {
  sleep 0 &
  wait $!
  echo $!
}

# Once more without a kill: signed in from the file alone, the temporary cookie files of
# processes that are gone removed at the start (one planted beside what the last kill left), and
# one planted while it runs removed by a sign-out.
rm -f "$QM_DATA/webview/cookies.sqlite"*
planted=$QM_DATA/cookies.tmp.$(gone_pid)
cp "$QM_DATA/cookies.json" "$planted"
lines=$(wc -l <"$log")
drill_start both || e2e_finish
wait_for 30 notes_since "$lines" || failure "the web app loads after the last kill"
before=$signed_in_checks
check_signed_in "after the last kill" "$lines" "$session"
((signed_in_checks > before)) && pass "after the last kill the restore from cookies.json signs in"
expect_eq "the start removes the temporary cookie files of processes that are gone" \
  "$(stale_files)" ""
planted=$QM_DATA/cookies.tmp.$(gone_pid)
cp "$QM_DATA/cookies.json" "$planted"
curl -s --noproxy '*' "http://127.0.0.1:$port/__control/churn?on=0" >/dev/null
wait_for 20 tray_ready || failure "the tray comes up"
tray_click "Sign Out" >/dev/null
check "the sign-out removes a temporary cookie file of a process that is gone" \
  wait_for 15 bash -c '[[ ! -e $1 && $(cookie_file) == "[]" ]]' _ "$planted"
drill_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
judge "after the sign-out and a clean stop" cookies,settings 0 signed-out &&
  pass "cookies.json and settings.json held the last completed write after each of $killed kills"
echo "  $landed kills inside a write; $signed_in_checks starts checked signed in;" \
  "$left temporary cookie files left by the kills"
