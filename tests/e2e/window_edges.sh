# The frameless window is resized from every edge and corner: the pointer takes the resize cursor
# in a band along the window's inside edges, and dragging there resizes; not while maximised. A
# double-click on the painted bar's empty part maximises the window, and another restores it.

start_window_manager

app_start
wait_for 20 has_main_window || failure "the main window appears"
win=$(main_window)
expect_page "the web app loads" 30 $'Cloud Notes\thttp://www.cloud.test/notes/'
sleep 1

geometry() {
  xwininfo -id "$win" |
    awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF}
         /Height:/{h=$NF} END{print x, y, w, h}'
}
cursor() { /usr/bin/python3 "$(dirname "$QM_LIB")/cursor.py"; }
# Start from a known place, clear of the screen's edges.
xdotool windowmove "$win" 100 100
xdotool windowsize "$win" 800 600
wait_for 10 bash -c "[[ \"\$($(declare -f geometry); win=$win geometry)\" == '100 100 800 600' ]]" ||
  failure "the window manager places the window ($(geometry))"

# The cursor over the page, then in the band: each edge and corner has a cursor of its own.
xdotool mousemove 500 400
sleep 0.5
inside=$(cursor)
declare -A seen=()
for spot in "102 400 left" "897 400 right" "500 102 top" "500 697 bottom" \
  "102 102 top-left" "897 102 top-right" "102 697 bottom-left" "897 697 bottom-right"; do
  read -r px py name <<<"$spot"
  xdotool mousemove 500 400 && sleep 0.3 && xdotool mousemove "$px" "$py"
  sleep 0.5
  now=$(cursor)
  [[ $now != "$inside" ]] && pass "the $name edge shows a resize cursor ($now)" ||
    failure "the $name edge shows a resize cursor ($now, as inside: $inside)"
  seen[$now]=1
  [[ $name == bottom-right ]] && import -window root "$QM_T/resize_cursor.png"
done
expect_eq "eight different cursors" "${#seen[@]}" 8

# drag <from x> <from y> <dx> <dy>
drag() {
  xdotool mousemove 500 400 && sleep 0.3
  xdotool mousemove "$1" "$2" && sleep 0.3
  xdotool mousedown 1 && sleep 0.3
  xdotool mousemove $(($1 + $3 / 2)) $(($2 + $4 / 2)) && sleep 0.3
  xdotool mousemove $(($1 + $3)) $(($2 + $4)) && sleep 0.3
  xdotool mouseup 1 && sleep 0.8
}
drag 897 400 100 0
expect_eq "the right edge widens the window" "$(geometry)" "100 100 900 600"
drag 500 697 0 50
expect_eq "the bottom edge makes it taller" "$(geometry)" "100 100 900 650"
drag 102 102 -40 -30
expect_eq "the top-left corner grows it up and left" "$(geometry)" "60 70 940 680"
drag 997 747 -140 -80
expect_eq "the bottom-right corner shrinks it" "$(geometry)" "60 70 800 600"
import -window root "$QM_T/resized.png"

# A double-click on the bar's empty part maximises; another restores.
xdotool mousemove 500 400 && sleep 0.3 && xdotool mousemove 300 84 && sleep 0.3
xdotool click --repeat 2 --delay 80 1
wait_for 5 bash -c "xprop -id $win _NET_WM_STATE | grep -q MAXIMIZED_HORZ" &&
  pass "a double-click on the bar maximises" ||
  failure "a double-click on the bar maximises ($(xprop -id "$win" _NET_WM_STATE))"
sleep 1
expect_eq "the window fills the screen" "$(geometry)" "0 0 1280 1024"
xdotool mousemove 640 500 && sleep 0.3 && xdotool mousemove 1278 500
sleep 0.5
xdotool mousedown 1 && sleep 0.3 && xdotool mousemove 1200 500 && sleep 0.3 && xdotool mouseup 1
sleep 0.8
expect_eq "a maximised window has no resize band" "$(geometry)" "0 0 1280 1024"
xdotool mousemove 300 14 && sleep 0.5
xdotool click --repeat 2 --delay 80 1
wait_for 5 bash -c "! xprop -id $win _NET_WM_STATE | grep -q MAXIMIZED" &&
  pass "a second double-click restores" ||
  failure "a second double-click restores ($(xprop -id "$win" _NET_WM_STATE))"
sleep 1
expect_eq "the window has its place again" "$(geometry)" "60 70 800 600"

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
kill "$wm_pid" 2>/dev/null
