# Crash drill: the program is killed with SIGKILL again and again while the service keeps changing
# the session cookie and the tray toggles "Start Minimised". After every kill cookies.json and
# settings.json each hold one whole earlier write, and the next start is still signed in, also
# without the web view's own cookie store.
#
# Two kinds of kill, chosen at random: after a random delay from the start (the start-up, the
# restore, the running program), and, through strace, on entry to one step (open, write, fsync,
# close, rename) of a cookie or settings write, a window that a timed kill almost never hits.
# A killed process leaves the kernel's page cache behind, so this shows the order of the writes
# (the file never rewritten in place, the rename last), not whether the bytes reach the disk
# before a power cut. QM_DRILL_RUNS sets the number of kills; QM_DRILL_SEED replays a schedule.

e2e_start_secret_store

runs=${QM_DRILL_RUNS:-10}
seed=${QM_DRILL_SEED:-$RANDOM}
RANDOM=$seed
echo "  drill: $runs kills, seed $seed (rerun with QM_DRILL_SEED=$seed QM_DRILL_RUNS=$runs)"

port=$(cat "$QM_T/port")
log=$QM_T/requests.log
export -f cookie_file

# Exact texts the program may have written, and whether the file holds one of them. Prints the
# state found ("<startMinimised> <icloudHost present> <session value>") or what is wrong.
cat >"$QM_T/drill_check.py" <<'EOF'
import json, os, re, sys

folder, allowed_minimised, host_seen, min_churn = sys.argv[1], sys.argv[2].split(","), \
    sys.argv[3] == "1", int(sys.argv[4])
cookie_text = sys.stdin.read()
problems = []

def settings_text(minimised, host):
    lines = ['  "opacity": 1.0', '  "alwaysOnTop": false', '  "startMinimised": ' + minimised]
    if host:
        lines.append('  "icloudHost": "www.cloud.test"')
    return "{\n" + ",\n".join(lines) + "\n}"

state = {}
try:
    with open(os.path.join(folder, "settings.json"), "rb") as f:
        settings = f.read().decode()
except (OSError, UnicodeDecodeError) as e:
    settings = None
    problems.append("settings.json unreadable: %s" % e)
if settings is not None:
    found = [(m, h) for m in allowed_minimised for h in ((True,) if host_seen else (False, True))
             if settings == settings_text(m, h)]
    if found:
        state["minimised"], state["host"] = found[0]
    else:
        problems.append("settings.json is no state the program wrote: %r" % settings)

try:
    with open(os.path.join(folder, "cookies.json"), "rb") as f:
        if f.read(5) != b"QMSB1":
            problems.append("cookies.json is not sealed")
except OSError as e:
    problems.append("cookies.json unreadable: %s" % e)
keys = ["url", "name", "value", "domain", "path", "secure", "httpOnly", "expirationDate",
        "sameSite"]
try:
    cookies = json.loads(cookie_text)
except ValueError as e:
    cookies = None
    problems.append("cookies.json does not parse (%s): %r" % (e, cookie_text[:200]))
if cookies is not None:
    if json.dumps(cookies, indent=2, ensure_ascii=False) != cookie_text:
        problems.append("cookies.json is not in the written layout")
    if not isinstance(cookies, list) or \
            any(not isinstance(c, dict) or list(c) != keys for c in cookies):
        problems.append("a cookie lacks keys or has them out of order")
        cookies = []
    triples = sorted((c["domain"], c["name"], c["value"]) for c in cookies)
    session = next((v for d, n, v in triples if n == "X-APPLE-DS-WEB-SESSION-TOKEN"), "")
    churn = re.fullmatch(r"session-churn-(\d+)", session)
    expected = sorted([(".cloud.test", "X-APPLE-WEBAUTH-TOKEN", "webauth-secret-1"),
                       (".vendor.test", "aasp", "vendor-secret-1"),
                       (".cloud.test", "X-APPLE-DS-WEB-SESSION-TOKEN", session)])
    if triples != expected or not (churn or session == "session-secret-1"):
        problems.append("cookies.json holds no state the program wrote: %r" % triples)
    elif (int(churn.group(1)) if churn else 0) < min_churn:
        problems.append("cookies.json went back to an older write: %s" % session)
    else:
        state["session"] = session

if problems:
    print("; ".join(problems))
    sys.exit(1)
print(state["minimised"], int(state["host"]), state["session"])
EOF

# The state the files must be in, updated after every check.
minimised=false      # what settings.json holds
host_seen=0          # the host preference, once written, stays
session=             # the session cookie's value in cookies.json
churn_seen=0         # the newest rotated value written so far
in_flight=0          # a toggle that a kill may have cut short

# check_files <what>: the files are whole; the tracked state moves on to what they hold.
check_files() {
  local allowed=$minimised found
  ((in_flight)) && allowed="false,true"
  if found=$(cookie_file 2>&1 | /usr/bin/python3 "$QM_T/drill_check.py" "$QM_DATA" "$allowed" \
      "$host_seen" "$churn_seen"); then
    read -r minimised host_seen session <<<"$found"
    [[ $session =~ ^session-churn-([0-9]+)$ ]] && churn_seen=${BASH_REMATCH[1]}
    in_flight=0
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

# toggle: clicks "Start Minimised"; the toggle counts as in flight until a check has seen it.
toggle() {
  in_flight=1
  tray_click "Start Minimised" >/dev/null 2>&1
}

# A sign-in, then the service turns the session cookie on every poll of the notes page.
app_start
expect_page "the web app loads" 30 $'Cloud Notes\thttp://www.cloud.test/notes/'
service_push go=/signin
wait_for 30 bash -c '[[ $(cookie_file) == *webauth-secret-1* ]]' || failure "the sign-in is saved"
curl -s --noproxy '*' "http://127.0.0.1:$port/__control/churn?on=1" >/dev/null
wait_for 15 bash -c '[[ $(cookie_file) == *session-churn-* ]]' ||
  failure "a turned session cookie is saved"
app_stop KILL
check_files "after the sign-in"

kills_in_write=0
can_trace=1
command -v strace >/dev/null || can_trace=0
killed=0
for ((i = 1; i <= runs; i++)); do
  what="kill $i"
  dropped=
  if ((RANDOM % 3 == 0)); then
    rm -f "$QM_DATA/webview/cookies.sqlite"*
    dropped=", web view cookies deleted"
  fi
  lines=$(wc -l <"$log")
  saved_session=$session
  tray_lines=$(wc -l <"$QM_T/tray.log")
  app_start
  if ((RANDOM % 2 == 0 || !can_trace)); then
    # After a random delay, with perhaps a toggle on the way.
    delay=$((200 + RANDOM % 5800))
    click_at=$((RANDOM % 2 ? RANDOM % delay : delay))
    sleep "$((click_at / 1000)).$(printf '%03d' $((click_at % 1000)))"
    if ((click_at < delay)) && tray_ready >/dev/null 2>&1; then
      toggle
      dropped="$dropped, toggled at $click_at ms"
    fi
    rest=$((delay - click_at))
    sleep "$((rest / 1000)).$(printf '%03d' $((rest % 1000)))"
    app_stop KILL
    what="$what (${delay} ms after the start$dropped)"
  else
    # On entry to one step of a write, under strace.
    steps=(open write write fsync close rename rename)
    step=${steps[RANDOM % ${#steps[@]}]}
    target=$((RANDOM % 2 ? 1 : 0))  # 1: cookies, 0: settings
    case $step in
      open) calls=openat,open,creat ;;
      write) calls=write,writev,pwrite64 ;;
      fsync) calls=fsync,fdatasync ;;
      close) calls=close ;;
      rename) calls=rename,renameat,renameat2 ;;
    esac
    wait_for 30 notes_since "$lines" || failure "$what: the web app loads"
    wait_for 20 tray_ready || failure "$what: the tray comes up"
    if ((target)); then
      file="$QM_DATA/cookies.json" tmp="$QM_DATA/cookies.tmp.$QM_PID" name="cookie"
    else
      file="$QM_DATA/settings.json" tmp="$QM_DATA/settings.json.tmp" name="settings"
    fi
    what="$what ($name write, on $step$dropped)"
    # Calls on the file itself count too, so a writer that rewrote it in place is caught half
    # way; the cookie file is also read at every save, which must not count as its write.
    paths=(-P "$tmp")
    [[ $name == settings || $step == write || $step == fsync ]] && paths+=(-P "$file")
    strace -f -qq -e signal=none -o /dev/null -p "$QM_PID" "${paths[@]}" \
      -e trace="$calls" -e inject="$calls":signal=KILL 2>/dev/null &
    tracer=$!
    if ! wait_for 5 bash -c '[[ $(sed -n "s/^TracerPid:\t//p" /proc/$1/status) != 0 ]]' _ \
        "$QM_PID"; then
      echo "  strace cannot attach here: from now on timed kills only"
      can_trace=0
    fi
    ((target)) || toggle
    # The periodic save comes within 5 s (the service turns the cookie all the time).
    wait_for 15 bash -c '! kill -0 "$1" 2>/dev/null' _ "$tracer"
    if kill -0 "$QM_PID" 2>/dev/null && [[ $(ps -o stat= -p "$QM_PID") != Z* ]]; then
      # No such step: the writer has none (no fsync, say); then the write went through whole.
      kill "$tracer" 2>/dev/null
      what="$what, no such call"
      wait "$tracer" 2>/dev/null
      ((target)) || wait_for 5 grep -q '"startMinimised"' "$QM_DATA/settings.json"
    else
      wait "$tracer" 2>/dev/null
      kills_in_write=$((kills_in_write + 1))
    fi
    app_stop KILL
  fi
  echo "  $what"
  check_files "$what" || break
  killed=$i
  check_signed_in "$what" "$lines" "$saved_session"
done

# After the last kill, once more without one: signed in from the file alone.
rm -f "$QM_DATA/webview/cookies.sqlite"*
lines=$(wc -l <"$log")
app_start
wait_for 30 notes_since "$lines" || failure "the web app loads after the last kill"
before=$signed_in_checks
check_signed_in "after the last kill" "$lines" "$session"
((signed_in_checks > before)) && pass "after the last kill the restore from cookies.json signs in"
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
check_files "after a clean stop" && pass "cookies.json and settings.json whole after $killed kills"
echo "  $kills_in_write kills inside a write; $signed_in_checks starts checked signed in;" \
  "leftover temporary files: $(cd "$QM_DATA" && ls -d ./*.tmp* 2>/dev/null | wc -l)"
