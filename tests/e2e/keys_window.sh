# The keyboard on the window, under a window manager: F11 toggles full screen; Ctrl+P brings up
# the print dialog; Ctrl+W hides the window as the bar's Close does and the program lives on in the
# tray; Ctrl+Q quits as the tray's Quit does, with the session saved.

e2e_start_secret_store
start_window_manager

token=X-APPLE-DS-WEB-SESSION-TOKEN
notes=$'Cloud Notes\thttp://www.cloud.test/notes/'
press() { xdotool key --clearmodifiers "$@"; }
map_state() { xwininfo -id "$win" | sed -n 's/.*Map State: //p'; }
focus_page() {
  xdotool windowactivate --sync "$win" 2>/dev/null
  xdotool mousemove 640 500 click 1
  sleep 0.5
}

# GTK's print dialog looks for network printers on the system bus, which the test's session lacks.
QM_STDERR_ALLOWED="Couldn't connect to D-Bus system bus"
app_start
wait_for 20 has_main_window || failure "the main window appears"
win=$(main_window)
expect_page "the web app loads" 30 "$notes"
service_push "go=http://www.cloud.test/signin"
wait_for 20 has_stored "$token" session-secret-1 || failure "the sign-in is saved"
expect_page "the web app is back after the sign-in" 20 "$notes"
sleep 1
focus_page

press F11
wait_for 10 bash -c "xprop -id $win _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN" &&
  pass "F11 makes the window full screen" || failure "F11 makes the window full screen"
expect_eq "it fills the screen" "$(xwininfo -id "$win" | awk '/Width:/{w=$NF} /Height:/{h=$NF} END{print w, h}')" \
  "1280 1024"
press F11
wait_for 10 bash -c "! xprop -id $win _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN" &&
  pass "F11 again leaves full screen" || failure "F11 again leaves full screen"

focus_page
press ctrl+p
wait_for 20 print_dialog && pass "Ctrl+P brings up the print dialog" ||
  failure "Ctrl+P brings up the print dialog"
sleep 1
import -window root "$QM_T/print-dialog.png"
dialog=$(print_dialog)
[[ -n $dialog ]] && xdotool windowactivate --sync "$dialog" 2>/dev/null
press Escape
wait_for 10 bash -c "! xdotool search --name '^Print\$' | while read -r id; do
  xwininfo -id \$id | grep -q IsViewable && echo \$id; done | grep -q ." &&
  pass "Escape cancels it" || failure "Escape cancels it"

focus_page
press ctrl+w
wait_for 10 bash -c "xwininfo -id $win | grep -q IsUnMapped" && pass "Ctrl+W hides the window" ||
  failure "Ctrl+W hides the window ($(map_state))"
sleep 1
check "the program lives on in the tray" runs_on
tray_click "Show Quillmere"
wait_for 10 bash -c "xwininfo -id $win | grep -q IsViewable" || failure "Show brings it back"
sleep 1
focus_page

# The service changes the session cookie without a page load; Ctrl+Q saves it on the way out.
set_cookie "$token" session-latest-1
service_push "fetch=/probe-latest"
wait_for 10 bash -c "grep -qP '^GET http://www\\.cloud\\.test/probe-latest\\t.*$token=session-latest-1' '$QM_T/requests.log'" ||
  failure "the web view takes the new session cookie"
press ctrl+q
for _ in $(seq 100); do alive "$QM_PID" || break; sleep 0.1; done
check "Ctrl+Q ends the program" bash -c "! kill -0 $QM_PID 2>/dev/null || ! ps -o stat= -p $QM_PID | grep -q '^[^Z]'"
app_stop KILL
expect_eq "Ctrl+Q ends the program with code 0" "$QM_CODE" 0
expect_eq "Ctrl+Q saved the latest session cookie" "$(stored_value "$token")" session-latest-1

kill "$wm_pid" 2>/dev/null
