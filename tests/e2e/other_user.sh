# Another user cannot reach the running instance: not by starting the program with its runtime
# folder pointed at ours, not even when our folder and socket are opened to everyone, and not by
# talking to the socket directly. The running instance shows nothing, keeps running, and still
# answers a second start of its own user. Needs root, to act as "nobody".

if (($(id -u) != 0)); then
  e2e_skip "only root can start the program as another user"
fi

map_state() { xwininfo -id "$1" | sed -n 's/.*Map State: //p'; }
folder=$XDG_RUNTIME_DIR/com.quillmere.app

# A home of its own for "nobody", and a way onto our X server.
chmod 711 "$QM_T"
mkdir -p "$QM_T/nobody/home"
cp "$XAUTHORITY" "$QM_T/nobody/Xauthority"
chown -R nobody:nogroup "$QM_T/nobody"
# A copy of the program that "nobody" can reach: the build tree may lie under a folder closed to
# others, such as a home folder. The program loads nothing else from the build tree.
mkdir -p "$QM_T/bin"
cp "$QM_BIN" "$QM_T/bin/quillmere"
chmod 755 "$QM_T/bin" "$QM_T/bin/quillmere"
as_nobody() {
  setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env \
    env DISPLAY="$DISPLAY" XAUTHORITY="$QM_T/nobody/Xauthority" HOME="$QM_T/nobody/home" \
    XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" NO_AT_BRIDGE=1 "$@"
}
# nobody_start <what>: a second start as "nobody" fails on our folder, and nothing reaches us.
nobody_start() {
  local code=0
  as_nobody timeout 20 "$QM_T/bin/quillmere" >"$QM_T/nobody.log" 2>&1 || code=$?
  expect_eq "$1: the start as another user fails" "$code" 101
  if grep -q "single-instance service failed: $2" "$QM_T/nobody.log"; then
    pass "$1: refused because $2"
  else
    failure "$1: refused because $2"$'\n'"    its log: $(cat "$QM_T/nobody.log")"
  fi
}
still_hidden() {
  sleep 1
  expect_eq "$1: the window stays hidden" "$(map_state "$win")" "IsUnMapped"
  kill -0 "$QM_PID" 2>/dev/null && pass "$1: the program runs on" || failure "$1: the program runs on"
}

app_start --start-minimised
wait_for 20 has_main_window || failure "the main window exists"
win=$(main_window)
wait_for 10 test -S "$folder/socket" || failure "the running instance listens"
expect_eq "the runtime folder is ours alone" "$(stat -c %a "$XDG_RUNTIME_DIR") $(stat -c %a "$folder")" \
  "700 700"

nobody_start "our runtime folder" "mkdir $folder: Permission denied"
still_hidden "our runtime folder"

chmod 755 "$XDG_RUNTIME_DIR" "$folder"
chmod 777 "$folder/socket" "$folder/lock"
nobody_start "our folder opened to all" "$folder belongs to another user"
still_hidden "our folder opened to all"

# The socket itself, spoken to as a later start would: from another user it answers nothing.
talk() {
  "$@" /usr/bin/python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(5)
s.connect(sys.argv[1])
try:
    s.sendall(b"{\"args\": [], \"cwd\": \"/\"}\n")
    print(repr(s.recv(100)) if s.recv(100, socket.MSG_PEEK) else "no answer")
except (BrokenPipeError, ConnectionResetError):  # closed on us, at once or after the words
    print("no answer")' "$folder/socket" 2>&1
}
expect_eq "the socket ends the other user's talk without an answer" "$(talk as_nobody)" "no answer"
still_hidden "a direct talk"

# The same words from our own user are welcome, and so is a second start.
expect_eq "the socket answers our own user" "$(talk)" "b'ok\\n'"
wait_for 10 bash -c "xwininfo -id $win | grep -q 'Map State: IsViewable'" &&
  pass "which brings the window forward" || failure "which brings the window forward"
second_code=0
timeout 20 "$QM_BIN" 2>>"$QM_T/stderr.log" || second_code=$?
expect_eq "our own second start ends with code 0" "$second_code" 0
kill -0 "$QM_PID" 2>/dev/null && pass "the program runs on" || failure "the program runs on"

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
