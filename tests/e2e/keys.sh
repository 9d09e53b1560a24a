# The keyboard on a page, under a window manager: a key the page consumes (Ctrl+R with
# preventDefault) stays the page's; F5 does what the bar's Refresh does; Alt+Left and the mouse's
# back button go back one page; Ctrl+F finds in the page (Enter and Shift+Enter step, Escape closes
# the bar); Ctrl+Z and Ctrl+Shift+Z undo and redo typing in a plain field; Ctrl+=, Ctrl+minus and
# Ctrl+0 zoom, and the level is kept in settings.json as "zoom" for the next start.

start_window_manager

notes=$'Cloud Notes\thttp://www.cloud.test/notes/'
keys=$'Cloud Keys\thttp://www.cloud.test/keys/'
# told <what>: the keys page has told the service that (a request for /keys/<what>).
told() { grep -qxF "GET http://www.cloud.test/keys/$1" <(cut -f1 "$QM_T/requests.log"); }
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'
}
# click_at <x> <y> [button]: a click at a point of the main window.
click_at() {
  local g
  read -r -a g <<<"$(geometry "$win")"
  xdotool mousemove "$((g[0] + $1))" "$((g[1] + $2))" click "${3:-1}"
}
press() { xdotool key --clearmodifiers "$@"; }
# told_width <css pixels>: the page has told that width, give or take the engine's rounding.
told_width() { told "width?w=$1" || told "width?w=$(($1 - 1))" || told "width?w=$(($1 + 1))"; }
last_width() { grep -o 'keys/width?w=[0-9]*' "$QM_T/requests.log" | tail -1 | cut -d= -f2; }
near() { (($1 - $2 <= 1 && $2 - $1 <= 1)); }
stored_zoom() {
  /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get("zoom"))' \
    "$QM_DATA/settings.json"
}
# The top right corner of the page below the bar, where the find bar shows.
corner() { import -window root -crop "420x80+$((g[0] + g[2] - 420))+$((g[1] + 30))" "$1"; }
differs() { [[ $(compare -metric AE "$1" "$2" null: 2>&1) != 0 ]]; }

start_on_keys() {
  app_start
  wait_for 20 has_main_window || failure "the main window appears"
  win=$(main_window)
  expect_page "the web app loads" 30 "$notes"
  service_push "go=http://www.cloud.test/keys/"
  expect_page "the keys page loads" 20 "$keys"
  sleep 1
  xdotool windowactivate --sync "$win" 2>/dev/null
  click_at 640 500
  read -r -a g <<<"$(geometry "$win")"
}

start_on_keys

press ctrl+r
wait_for 10 told "consumed?key=ctrl-r" && pass "the page gets the Ctrl+R it consumes" ||
  failure "the page gets the Ctrl+R it consumes"
sleep 2
expect_page "a Ctrl+R the page consumed does not refresh" 1 "$keys"

press F5
expect_page "F5 goes to the web app as the bar's Refresh does" 20 "$notes"
service_push "go=http://www.cloud.test/keys/?first"
expect_page "another page loads" 20 $'Cloud Keys\thttp://www.cloud.test/keys/?first'
service_push "go=http://www.cloud.test/notes/"
expect_page "and another" 20 "$notes"
sleep 1
press alt+Left
expect_page "Alt+Left goes back" 20 $'Cloud Keys\thttp://www.cloud.test/keys/?first'

# The mouse's back button goes back exactly one page.
service_push "go=http://www.cloud.test/keys/?second"
expect_page "another page loads" 20 $'Cloud Keys\thttp://www.cloud.test/keys/?second'
service_push "go=http://www.cloud.test/notes/"
expect_page "and another" 20 "$notes"
sleep 1
click_at 640 500 8
expect_page "the mouse's back button goes back one page" 20 \
  $'Cloud Keys\thttp://www.cloud.test/keys/?second'
sleep 1
click_at 640 500

# Find.
corner "$QM_T/corner-before.png"
press ctrl+f
sleep 1
xdotool type --delay 50 needle
sleep 0.5
import -window root "$QM_T/find-bar.png"
corner "$QM_T/corner-open.png"
check "Ctrl+F shows the find bar" differs "$QM_T/corner-before.png" "$QM_T/corner-open.png"
press Return
wait_for 10 told "selection?s=needle" && pass "Enter finds the word in the page" ||
  failure "Enter finds the word in the page"
lines=$(wc -l <"$QM_T/requests.log")
press Return
press shift+Return
wait_for 10 bash -c "tail -n +$((lines + 1)) '$QM_T/requests.log' | grep -c 'selection?s=needle' |
  grep -qx '[2-9]'" && pass "Enter and Shift+Enter step between the matches" ||
  failure "Enter and Shift+Enter step between the matches"
press Escape
sleep 1
corner "$QM_T/corner-closed.png"
check "Escape closes the find bar" bash -c "! compare -metric AE '$QM_T/corner-before.png' \
  '$QM_T/corner-closed.png' null: 2>&1 | grep -qv '^0$'"

# Undo and redo in a plain text field.
wait_for 10 grep -q 'keys/field?' "$QM_T/requests.log" || failure "the page says where its field is"
read -r fx fy <<<"$(grep -o 'keys/field?x=[0-9]*&y=[0-9]*' "$QM_T/requests.log" | tail -1 |
  sed 's/.*x=\([0-9]*\)&y=\([0-9]*\)/\1 \2/')"
click_at "$fx" "$fy"
sleep 0.5
xdotool type --delay 80 abc
wait_for 10 told "value?v=abc" || failure "typing reaches the field"
sleep 1
lines=$(wc -l <"$QM_T/requests.log")
press ctrl+z
wait_for 10 bash -c "tail -n +$((lines + 1)) '$QM_T/requests.log' | grep -qE 'value\\?v=(ab|)\$'" &&
  pass "Ctrl+Z undoes typing in a plain field" || failure "Ctrl+Z undoes typing in a plain field"
lines=$(wc -l <"$QM_T/requests.log")
press ctrl+shift+z
wait_for 10 bash -c "tail -n +$((lines + 1)) '$QM_T/requests.log' | grep -qE 'value\\?v=abc\$'" &&
  pass "Ctrl+Shift+Z redoes it" || failure "Ctrl+Shift+Z redoes it"

# Zoom, kept for the next start.
click_at 640 500
width=${g[2]}
press ctrl+equal
wait_for 10 told_width "$((width * 10 / 11))" && pass "Ctrl+= zooms in" ||
  failure "Ctrl+= zooms in"
press ctrl+KP_Add
wait_for 10 told_width "$((width * 100 / 125))" && pass "Ctrl+plus on the keypad zooms in" ||
  failure "Ctrl+plus on the keypad zooms in"
press ctrl+minus
wait_for 10 bash -c "(( \$(grep -o 'keys/width?w=[0-9]*' '$QM_T/requests.log' | tail -1 |
  cut -d= -f2) > $((width * 100 / 125 + 1)) ))" || true
check "Ctrl+minus zooms out" near "$(last_width)" "$((width * 10 / 11))"
wait_for 5 bash -c "[[ \$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get(\"zoom\"))' '$QM_DATA/settings.json') == 1.1 ]]"
expect_eq "the zoom is kept in settings.json" "$(stored_zoom)" 1.1

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
: >"$QM_T/requests.log"
start_on_keys
wait_for 10 told_width "$((width * 10 / 11))" && pass "the next start applies the zoom" ||
  failure "the next start applies the zoom"
press ctrl+0
wait_for 10 told "width?w=$width" && pass "Ctrl+0 resets the zoom" || failure "Ctrl+0 resets the zoom"
wait_for 5 bash -c "grep -q '\"zoom\": 1.0' '$QM_DATA/settings.json'"
expect_eq "and keeps that" "$(stored_zoom)" 1.0

app_stop TERM
kill "$wm_pid" 2>/dev/null
