# A desktop whose panel shows no tray items strands nobody: with a tray host the window closes to
# the tray and the bar has no menu button; without one (no StatusNotifierWatcher on the bus)
# "--start-minimised" starts the window minimised, Close and Ctrl+W minimise it to the taskbar, one
# log line says why, and the bar's Menu button offers the tray menu, whose Quit ends the program
# with the session saved.

e2e_start_secret_store
start_window_manager
token=X-APPLE-DS-WEB-SESSION-TOKEN
notes=$'Cloud Notes\thttp://www.cloud.test/notes/'

geometry() {
  xwininfo -id "$win" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /Width:/{w=$NF} END{print x, y, w}'
}
# slot_contrast <offset>: how much the bar's 46 px slot that ends <offset> px before the window's
# right edge varies in brightness: an icon there does, the bare bar does not.
slot_contrast() {
  local x y w
  read -r x y w < <(geometry)
  xdotool mousemove 640 600
  sleep 0.3
  import -window root "$QM_T/shot.png"
  convert "$QM_T/shot.png" -crop "46x26+$((x + w - $1))+$((y + 1))" -colorspace Gray \
    -format '%[fx:standard_deviation]' info:
}
has_icon() { awk -v c="$(slot_contrast "$1")" 'BEGIN { exit !(c > 0.05) }'; }
# click_slot <offset>: a click in the middle of that slot, the pointer arriving afresh.
click_slot() {
  local x y w
  read -r x y w < <(geometry)
  sleep 1
  xdotool mousemove 640 600
  xdotool mousemove $((x + w - $1 + 23)) $((y + 14)) click 1
}
iconic() {
  xprop -id "$win" WM_STATE | grep -q Iconic && xprop -id "$win" _NET_WM_STATE | grep -q HIDDEN
}
viewable() { xwininfo -id "$win" | grep -q 'Map State: IsViewable'; }
restore() {
  xdotool windowactivate --sync "$win" 2>/dev/null
  wait_for 5 viewable || failure "the window comes back from the taskbar"
}

# With a tray host: the tray's behaviour.
app_start
wait_for 20 has_tray || failure "the tray item registers with the panel"
wait_for 20 has_main_window || failure "the main window appears"
win=$(main_window)
expect_page "the web app loads" 30 "$notes"
sleep 3  # past the wait for the tray's word on its host
check "the bar shows Close" has_icon 46
if has_icon 230; then failure "with a tray host the bar has no Menu button"; else
  pass "with a tray host the bar has no Menu button"; fi
click_slot 46
wait_for 5 bash -c "xwininfo -id $win | grep -q IsUnMapped" && ! iconic &&
  pass "with a tray host Close hides the window" || failure "with a tray host Close hides the window"
if logged 'no tray host'; then failure "nothing is logged about the tray host"; else
  pass "nothing is logged about the tray host"; fi
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0

# Without one. Started minimised, the window is on the taskbar, not hidden.
e2e_restart_desktop --no-tray-watcher
: >"$QM_T/stderr.log"
app_start --start-minimised
wait_for 20 has_main_window || failure "the main window appears"
win=$(main_window)
expect_page "the web app loads" 30 "$notes"
wait_for 10 iconic && pass "--start-minimised starts the window minimised" ||
  failure "--start-minimised starts the window minimised ($(xwininfo -id "$win" | grep 'Map State'))"
restore
wait_for 10 logged '^\[tray\] no tray host: the window minimises instead of hiding$' &&
  pass "a log line says why the window minimises" || failure "a log line says why the window minimises"
wait_for 10 has_icon 230 && pass "the bar shows the Menu button" ||
  failure "the bar shows the Menu button"
cp "$QM_T/shot.png" "${QM_SHOTS:-$QM_T}/no-tray-host-bar.png" 2>/dev/null

click_slot 46
wait_for 5 iconic && pass "Close minimises the window to the taskbar" ||
  failure "Close minimises the window to the taskbar ($(xprop -id "$win" WM_STATE _NET_WM_STATE | tr '\n' ' '))"
restore
xdotool mousemove 640 500 click 1
sleep 0.5
xdotool key --clearmodifiers ctrl+w
wait_for 5 iconic && pass "Ctrl+W minimises the window" || failure "Ctrl+W minimises the window"
restore
expect_eq "one log line, not one per close" "$(app_stderr | grep -c 'no tray host')" 1

service_push go=/signin
wait_for 30 has_stored "$token" session-secret-1 || failure "the sign-in is saved"
set_cookie "$token" at-quit
service_push "fetch=/probe-at-quit"
wait_for 10 grep -q "probe-at-quit.*$token=at-quit" "$QM_T/requests.log" ||
  failure "the web view takes the new session cookie"

# The menu from the keyboard: the button opens it, End goes to Quit, Enter chooses it.
click_slot 230
sleep 1
import -window root "${QM_SHOTS:-$QM_T}/no-tray-host-menu.png"
xdotool key End Return
for _ in $(seq 100); do alive "$QM_PID" || break; sleep 0.1; done
app_stop KILL
expect_eq "the bar's Quit ends the program with code 0" "$QM_CODE" 0
expect_eq "Quit saved the session" "$(stored_value "$token")" at-quit
kill "$wm_pid" 2>/dev/null
