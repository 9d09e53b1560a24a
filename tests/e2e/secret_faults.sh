# A secret store that hangs costs nothing: signed in with gnome-keyring, a run whose store's bus
# name is held by a process that never answers shows its window at once, loads the web app within
# seconds and leaves the sealed cookie file as it was, with no cookies.key made; the next run, with
# the store back and the web view's own cookie store deleted, is still signed in.
#
# Then no secret service on the bus at all (a bus with nobody to own or start the name): the
# cookie key is kept in cookies.key, readable by the user alone, one log line a run says so, and
# the sign-in survives a restart. Then a cookie file cut short, with a flipped byte, sealed with
# another key, or unreadable (a folder in its place): the start logs that it found no saved
# session, the program runs, settings.json and the key are untouched, and the next save writes a
# good file.

notes=$'Cloud Notes\thttp://www.cloud.test/notes/'
# sent_sign_in <requests.log lines before the start>: the start's first request for the web app
# carried the sign-in.
sent_sign_in() {
  local first
  first=$(tail -n +"$(($1 + 1))" "$QM_T/requests.log" | grep -m1 -P '^GET http://www\.cloud\.test/notes/')
  [[ $first == *X-APPLE-WEBAUTH-TOKEN=webauth-secret-1* ]]
}
store_pid() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
    awk '{print $2}'
}
# xwininfo without a window id waits for a click: none is asked before the window exists.
mapped() {
  local win
  win=$(main_window)
  [[ -n $win ]] && xwininfo -id "$win" 2>/dev/null | grep -q 'Map State: IsViewable'
}

e2e_start_secret_store
app_start
expect_page "the web app loads with the secret store" 20 "$notes"
service_push go=/signin
check "the sign-in is saved, sealed with the key in the secret store" \
  wait_for 30 has_stored X-APPLE-WEBAUTH-TOKEN webauth-secret-1
app_stop TERM
sealed_before=$(sha256sum <"$QM_DATA/cookies.json")

# The store hangs: its name is held by a process that never reads a message.
keyring=$(store_pid)
kill "$keyring" && wait_for 10 bash -c '! kill -0 "$1"' _ "$keyring"
/usr/bin/python3 -c '
import signal, sys, dbus
dbus.SessionBus().request_name("org.freedesktop.secrets", dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
open(sys.argv[1], "w").close()
signal.pause()' "$QM_T/hung.ready" &
hung=$!
trap 'kill $hung 2>/dev/null' EXIT
wait_for 10 test -f "$QM_T/hung.ready" || failure "the hung store holds the name"
: >"$QM_T/stderr.log"
started=$SECONDS
app_start
# Without a bound the store's silence costs 25 s; the window must not wait for any of it.
check "hung store: the window shows at once" wait_for 10 mapped
echo "    (shown after about $((SECONDS - started)) s)"
expect_page "hung store: the web app loads within seconds" 15 "$notes"
check "hung store: the start says the store did not answer" \
  logged '^\[cookies\] restore: the secret store did not answer: '
check "hung store: a save is kept from the sealed file, once said" wait_for 15 \
  logged '^\[cookies\] save: cookies.json is kept until the secret store answers: '
app_stop TERM
expect_eq "hung store: SIGTERM ends the program with code 0" "$QM_CODE" 0
expect_eq "hung store: the sealed cookie file is untouched" \
  "$(sha256sum <"$QM_DATA/cookies.json")" "$sealed_before"
check "hung store: no cookies.key is made" test ! -e "$QM_DATA/cookies.key"
kill "$hung" && wait "$hung"
trap - EXIT

# The store is back; only cookies.json can sign the user back in.
e2e_start_secret_store
rm -rf "$QM_DATA/webview"
: >"$QM_T/stderr.log"
lines=$(wc -l <"$QM_T/requests.log")
app_start
expect_page "store back: the web app loads" 20 "$notes"
check "store back: still signed in" sent_sign_in "$lines"
check "store back: restored from cookies.json" logged '^\[cookies\] restored persisted Apple cookies$'
app_stop TERM
expect_eq "store back: SIGTERM ends the program with code 0" "$QM_CODE" 0
kill "$(store_pid)"

# From here on a bus of its own, with no secret service to own or start the name, and the
# desktop's services moved onto it; and a fresh data folder.
cat >"$QM_T/bus.conf" <<'EOF_CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF_CONF
read -r DBUS_SESSION_BUS_ADDRESS bus_pid < <(dbus-daemon --config-file="$QM_T/bus.conf" --fork \
  --print-address=1 --print-pid=1 | paste -sd ' ')
export DBUS_SESSION_BUS_ADDRESS
trap 'kill $bus_pid 2>/dev/null' EXIT
: >"$QM_T/tray.log"
/usr/bin/python3 "$(dirname "$QM_LIB")/fake_desktop.py" --tray-log "$QM_T/tray.log" \
  --notification-log "$QM_T/notifications.log" --ready-file "$QM_T/desktop2.ready" &
wait_for 10 test -f "$QM_T/desktop2.ready" || failure "the desktop's services move to the new bus"
rm -rf "$QM_DATA"

# The sealed file's tools, with the key from cookies.key: "open" prints the cookie file as JSON,
# "seal-other" seals the given text with a fresh key, "flip" inverts one byte in the middle.
cat >"$QM_T/seal.py" <<'EOF'
import base64, ctypes, os, sys
HEADER, NONCE, MAC = b"QMSB1", 24, 16
sodium = ctypes.CDLL("libsodium.so.23")
assert sodium.sodium_init() >= 0
folder, command = sys.argv[1], sys.argv[2]
path = os.path.join(folder, "cookies.json")
data = open(path, "rb").read()
if command == "open":
    key = base64.b64decode(open(os.path.join(folder, "cookies.key")).read())
    nonce, box = data[len(HEADER):len(HEADER) + NONCE], data[len(HEADER) + NONCE:]
    plain = ctypes.create_string_buffer(len(box) - MAC)
    if not data.startswith(HEADER) or sodium.crypto_secretbox_open_easy(
            plain, box, ctypes.c_ulonglong(len(box)), nonce, key):
        sys.exit("the seal does not open")
    sys.stdout.write(plain.raw.decode())
elif command == "seal-other":
    plain = sys.stdin.buffer.read()
    key, nonce = os.urandom(32), os.urandom(NONCE)
    box = ctypes.create_string_buffer(len(plain) + MAC)
    sodium.crypto_secretbox_easy(box, plain, ctypes.c_ulonglong(len(plain)), nonce, key)
    open(path, "wb").write(HEADER + nonce + box.raw)
elif command == "flip":
    middle = len(data) // 2
    open(path, "wb").write(data[:middle] + bytes([data[middle] ^ 0x40]) + data[middle + 1:])
EOF
seal() { /usr/bin/python3 "$QM_T/seal.py" "$QM_DATA" "$@"; }
signed_in_file() {
  seal open 2>/dev/null | grep -q '"value": "webauth-secret-1"'
}

: >"$QM_T/stderr.log"
app_start
expect_page "the web app loads without a secret store" 20 "$notes"
service_push go=/signin
check "the sign-in is saved, sealed with the key from cookies.key" wait_for 30 signed_in_file
expect_eq "cookies.json is sealed" "$(head -c 5 "$QM_DATA/cookies.json")" "QMSB1"
expect_eq "cookies.key is the user's alone" "$(stat -c %a "$QM_DATA/cookies.key")" 600
expect_eq "one line says where the key is kept" \
  "$(app_stderr | grep -c "^\[cookies\] secret store: .*; the cookie key is kept in $QM_DATA/cookies.key$")" 1
check "and no other line about the secret store" \
  test "$(app_stderr | grep -c 'secret store')" -eq 1
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0

# Without the web view's own cookie store only cookies.json can sign the user back in.
rm -rf "$QM_DATA/webview"
: >"$QM_T/stderr.log"
lines=$(wc -l <"$QM_T/requests.log")
app_start
expect_page "the web app loads after the restore" 20 "$notes"
first=$(tail -n +"$((lines + 1))" "$QM_T/requests.log" | grep -m1 -P '^GET http://www\.cloud\.test/notes/')
check "the sign-in is kept across a restart" \
  bash -c '[[ $1 == *X-APPLE-WEBAUTH-TOKEN=webauth-secret-1* ]]' _ "$first"
check "it was restored from cookies.json" logged '^\[cookies\] restored persisted Apple cookies$'
expect_eq "the restart says where the key is kept, once" \
  "$(app_stderr | grep -c "^\[cookies\] secret store: .*; the cookie key is kept in $QM_DATA/cookies.key$")" 1
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0

# Each damage on its own start. The web view's own cookie store still holds the sign-in, so the
# first page load of the service saves it again.
cp "$QM_DATA/cookies.json" "$QM_T/good-cookies.json"
for damage in truncated flipped other-key folder; do
  cp "$QM_T/good-cookies.json" "$QM_DATA/cookies.json"
  case $damage in
    truncated) truncate -s "$(($(stat -c %s "$QM_DATA/cookies.json") / 2))" "$QM_DATA/cookies.json" ;;
    flipped) seal flip ;;
    other-key) seal open | seal seal-other ;;
    folder) rm "$QM_DATA/cookies.json" && mkdir -p "$QM_DATA/cookies.json/locked" ;;
  esac
  others_before=$(sha256sum "$QM_DATA/settings.json" "$QM_DATA/cookies.key")
  : >"$QM_T/stderr.log"
  app_start
  expect_page "$damage: the web app loads" 20 "$notes"
  check "$damage: the start says it found no saved session" \
    logged '^\[cookies\] no persisted cookies$'
  if [[ $damage == folder ]]; then
    check "$damage: the save that cannot replace it is logged" wait_for 10 \
      logged '^\[cookies\] save on auth: rename: '
    rm -rf "$QM_DATA/cookies.json"
    check "$damage: once it is gone the next save writes a good file" wait_for 8 signed_in_file
  else
    check "$damage: the next save writes a good file" wait_for 10 signed_in_file
  fi
  check "$damage: the program runs on" runs_on
  expect_eq "$damage: settings.json and cookies.key are untouched" \
    "$(sha256sum "$QM_DATA/settings.json" "$QM_DATA/cookies.key")" "$others_before"
  app_stop TERM
  expect_eq "$damage: SIGTERM ends the program with code 0" "$QM_CODE" 0
done
