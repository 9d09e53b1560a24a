# Under a window manager, the painted Maximize maximises the frameless window and, clicked again,
# restores it; the painted Minimize minimises it.

start_window_manager

app_start
wait_for 20 has_main_window || failure "the main window appears"
win=$(main_window)
expect_page "the web app loads" 30 $'Cloud Notes\thttp://www.cloud.test/notes/'
sleep 1

wm_state() { xprop -id "$win" _NET_WM_STATE; }
size() { xwininfo -id "$win" | awk '/Width:/{w=$NF} /Height:/{h=$NF} END{print w, h}'; }
# click_button <offset from the right edge>: the bar's buttons are 46 px wide, Close rightmost.
click_button() {
  local x y w
  x=$(xwininfo -id "$win" | awk '/Absolute upper-left X/{print $NF}')
  y=$(xwininfo -id "$win" | awk '/Absolute upper-left Y/{print $NF}')
  w=$(size | cut -d' ' -f1)
  # Let the page settle after the last change and the pointer arrive afresh, as a person's would.
  sleep 1
  xdotool mousemove 640 500
  xdotool mousemove $((x + w - $1)) $((y + 14)) click 1
}

click_button 69
wait_for 5 bash -c "xprop -id $win _NET_WM_STATE | grep -q MAXIMIZED_HORZ" &&
  pass "the painted Maximize maximises" || failure "the painted Maximize maximises ($(wm_state))"
expect_eq "the window fills the screen" "$(size)" "1280 1024"
click_button 69
wait_for 5 bash -c "! xprop -id $win _NET_WM_STATE | grep -q MAXIMIZED" &&
  pass "Maximize again restores" || failure "Maximize again restores ($(wm_state))"
expect_eq "the window has its size again" "$(size)" "1280 800"
click_button 115
wait_for 5 bash -c "xprop -id $win _NET_WM_STATE | grep -q HIDDEN" &&
  pass "the painted Minimize minimises" || failure "the painted Minimize minimises ($(wm_state))"
kill -0 "$QM_PID" 2>/dev/null && pass "the program keeps running" ||
  failure "the program keeps running"

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
kill "$wm_pid" 2>/dev/null
