# The window comes back where the user left it: moved and resized under a window manager, the
# place is kept in settings.json and applied at the next start; a place on a monitor that is gone
# is pulled onto the screen that exists.

start_window_manager

geometry() {
  xwininfo -id "$(main_window)" |
    awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF}
         /Height:/{h=$NF} END{print x, y, w, h}'
}
bounds() { /usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("windowBounds"))' \
  "$QM_DATA/settings.json"; }

app_start
wait_for 20 has_main_window || failure "the main window appears"
expect_page "the web app loads" 30 $'Cloud Notes\thttp://www.cloud.test/notes/'
sleep 1
expect_eq "showing the window writes no place" "$(bounds)" "None"

win=$(main_window)
xdotool windowmove "$win" 120 90
xdotool windowsize "$win" 900 640
wait_for 10 bash -c "[[ \"\$(xwininfo -id $win | awk '/Width:/{print \$NF}')\" == 900 ]]" ||
  failure "the window manager resizes the window"
want="{'x': 120, 'y': 90, 'width': 900, 'height': 640, 'maximized': False}"
wait_for 10 bash -c "[[ \"\$($(declare -f bounds); QM_DATA='$QM_DATA' bounds)\" == \"$want\" ]]" &&
  pass "the place is written once the window keeps still" ||
  failure "the place is written once the window keeps still ($(bounds))"
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0

app_start
wait_for 20 has_main_window || failure "the main window appears again"
expect_page "the web app loads again" 30 $'Cloud Notes\thttp://www.cloud.test/notes/'
wait_for 10 bash -c "[[ \"\$($(declare -f geometry main_window); geometry)\" == '120 90 900 640' ]]"
expect_eq "the window comes back where it was" "$(geometry)" "120 90 900 640"
import -window root "$QM_T/window_place.png" 2>/dev/null || true
app_stop TERM

# Left on a second monitor to the right that is gone now, and larger than this screen.
printf '%s' '{"windowBounds": {"x": 3000, "y": 200, "width": 1500, "height": 700, "maximized": false}}' \
  >"$QM_DATA/settings.json"
app_start
wait_for 20 has_main_window || failure "the main window appears on a changed desktop"
expect_page "the web app loads on a changed desktop" 30 $'Cloud Notes\thttp://www.cloud.test/notes/'
sleep 1
expect_eq "a place off every monitor is pulled onto this one" "$(geometry)" "0 200 1280 700"
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
kill "$wm_pid" 2>/dev/null
