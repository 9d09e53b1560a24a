# The main window as a tray program's window: a normal start shows and focuses it once, with the
# painted title bar; the painted Close hides it and the program lives on; a second start brings it
# back and ends; the filler moves the frameless window; a target=_blank link to another site goes
# to the desktop's browser; visiting the China-region host stores "icloudHost" once.

notes=$'Cloud Notes\thttp://www.cloud.test/notes/'

stand_in_browser

map_state() { xwininfo -id "$1" | sed -n 's/.*Map State: //p'; }
is_viewable() { [[ $(map_state "$1") == IsViewable ]]; }
is_unmapped() { [[ $(map_state "$1") == IsUnMapped ]]; }
# geometry <window>: "x y width height" of the window on the screen.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'
}
# click_at <window> <x> <y>: a primary-button click at a point of the window.
click_at() {
  local g
  read -r -a g <<<"$(geometry "$1")"
  xdotool mousemove "$((g[0] + $2))" "$((g[1] + $3))" click 1
}
# The colour of one pixel of the screen, as rrggbb.
pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- | sed -n '2s/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' |
    tr 'A-F' 'a-f'
}

# Every map of a top-level window, from before the program starts.
xev -root -event substructure >"$QM_T/xev.log" 2>/dev/null &
xev_pid=$!
sleep 0.5

app_start
wait_for 20 has_main_window || failure "the main window appears"
win=$(main_window)
wait_for 20 is_viewable "$win" && pass "a normal start shows the window" ||
  failure "a normal start shows the window"
wait_for 5 bash -c "[[ \$(xdotool getwindowfocus) == $win ]]" && pass "the window has the focus" ||
  failure "the window has the focus"
expect_page "the web app loads" 30 "$notes"

# The painted bar: across the top in the bar's colour (dark or light scheme).
read -r -a g <<<"$(geometry "$win")"
bar_shown() { [[ $(pixel $((g[0] + 300)) $((g[1] + 10))) == @(121212|f5f5f7) ]]; }
shopt -s extglob
wait_for 10 bar_shown && pass "the painted title bar is there" ||
  failure "the painted title bar is there (pixel $(pixel $((g[0] + 300)) $((g[1] + 10))))"
import -window root "$QM_T/started.png"
maps=$(grep -A1 '^MapNotify' "$QM_T/xev.log" | grep -c "window 0x$(printf '%x' "$win"),")
expect_eq "the window was mapped once" "$maps" 1

# Close hides the window; the program keeps running.
click_at "$win" $((g[2] - 23)) 14
wait_for 5 is_unmapped "$win" && pass "the painted Close hides the window" ||
  failure "the painted Close hides the window"
sleep 1
kill -0 "$QM_PID" 2>/dev/null && pass "the program keeps running" ||
  failure "the program keeps running"

# A second start hands over to the first, which shows its window, and ends with code 0.
second_code=0
timeout 20 "$QM_BIN" 2>>"$QM_T/stderr.log" || second_code=$?
expect_eq "the second start ends with code 0" "$second_code" 0
wait_for 5 is_viewable "$win" && pass "the second start brings the window back" ||
  failure "the second start brings the window back"
expect_eq "still one main window" "$(xdotool search --name '^Quillmere$' | while read -r id; do
  [[ $(xdotool getwindowname "$id") == Quillmere ]] && echo "$id"; done | wc -l)" 1

# Dragging the filler left of the buttons moves the window.
# The press reaches the program through the page, so on a loaded machine a quick drag can be over
# before the move begins: one that moved nothing is tried again, as a person would.
read -r -a before <<<"$(geometry "$win")"
for attempt in 1 2; do
  xdotool mousemove $((before[0] + 300)) $((before[1] + 14)) mousedown 1
  sleep 0.3
  xdotool mousemove $((before[0] + 360)) $((before[1] + 54))
  sleep 0.3
  xdotool mousemove $((before[0] + 400)) $((before[1] + 94)) mouseup 1
  sleep 0.5
  read -r -a after <<<"$(geometry "$win")"
  [[ ${after[0]} != "${before[0]}" || ${after[1]} != "${before[1]}" ]] && break
done
expect_eq "the filler drags the window" "$((after[0] - before[0])) $((after[1] - before[1]))" "100 80"

# A link to another site that opens a new window goes to the desktop's browser.
link="<a id='qm-link' href='http://www.elsewhere.test/page' target='_blank' style='position:fixed;left:40px;top:200px;width:300px;height:120px;display:block;background:#c00;z-index:2147483647'>elsewhere</a>"
service_push "go=$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' \
  "javascript:void(document.body.insertAdjacentHTML('beforeend', \"$link\"))")"
sleep 1.5
click_at "$win" 150 260
wait_for 10 test -s "$QM_T/browser.log" || true
expect_eq "the link reached the browser" "$(cat "$QM_T/browser.log" 2>/dev/null)" \
  "http://www.elsewhere.test/page"
expect_page "the window stays on the web app" 5 "$notes"
expect_eq "no second web view" "$(web_pages | wc -l)" 1

# Going to the China-region host stores it, once.
service_push "go=$(/usr/bin/python3 -c 'import urllib.parse; print(urllib.parse.quote("http://www.cloud.test.cn/notes/", safe=""))')"
expect_page "the China-region notes load" 20 $'Cloud Notes\thttp://www.cloud.test.cn/notes/'
sleep 1
wait_for 5 grep -q '"icloudHost": "www.cloud.test.cn"' "$QM_DATA/settings.json" &&
  pass "icloudHost names the China-region host" || failure "icloudHost names the China-region host"
written=$(stat -c %i "$QM_DATA/settings.json")
service_push "go=$(/usr/bin/python3 -c 'import urllib.parse; print(urllib.parse.quote("http://www.cloud.test.cn/notes/?again", safe=""))')"
expect_page "the China-region notes load again" 20 $'Cloud Notes\thttp://www.cloud.test.cn/notes/?again'
expect_eq "a second visit writes nothing" "$(stat -c %i "$QM_DATA/settings.json")" "$written"

kill "$xev_pid" 2>/dev/null

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
