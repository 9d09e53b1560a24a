# No secret store on the bus (its name held by a process that serves nothing, so none is started
# on demand either): the cookie key is kept in cookies.key, readable by the user alone, one log
# line a run says so, and the sign-in survives a restart. Then a cookie file cut short,
# with a flipped byte, sealed with another key, or unreadable (a folder in its place): the start
# logs that it found no saved session, the program runs, settings.json and the key are untouched,
# and the next save writes a good file.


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
/usr/bin/python3 -c '
import sys, dbus, dbus.mainloop.glib, dbus.service
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
name = dbus.service.BusName("org.freedesktop.secrets", dbus.SessionBus(), do_not_queue=True)
open(sys.argv[1], "w").close()
GLib.MainLoop().run()' "$QM_T/no-store.ready" &
no_store=$!
trap 'kill $no_store 2>/dev/null' EXIT
wait_for 10 test -f "$QM_T/no-store.ready" || failure "the secret store's name is taken"

seal() { /usr/bin/python3 "$QM_T/seal.py" "$QM_DATA" "$@"; }
signed_in_file() {
  seal open 2>/dev/null | grep -q '"value": "webauth-secret-1"'
}
notes=$'Cloud Notes\thttp://www.cloud.test/notes/'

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
