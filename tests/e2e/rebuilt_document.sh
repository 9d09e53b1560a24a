# The painted bar comes back into a document the page rebuilds from its root: after the page
# replaces its root element, and after it calls document.open(), the bar is painted again, its
# filler moves the window and its Close hides it.

map_state() { xwininfo -id "$1" | sed -n 's/.*Map State: //p'; }
is_viewable() { [[ $(map_state "$1") == IsViewable ]]; }
is_unmapped() { [[ $(map_state "$1") == IsUnMapped ]]; }
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'
}
pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- | sed -n '2s/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' |
    tr 'A-F' 'a-f'
}
go() { service_push "go=$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1")"; }
shopt -s extglob

app_start
wait_for 20 has_main_window || failure "the main window appears"
win=$(main_window)
expect_page "the web app loads" 30 $'Cloud Notes\thttp://www.cloud.test/notes/'
wait_for 10 is_viewable "$win" || failure "the window is shown"

for how in root open; do
  go "http://www.cloud.test/rebuild/$how"
  wait_for 20 grep -q "GET http://www.cloud.test/rebuilt?how=$how" "$QM_T/requests.log" ||
    failure "$how: the page rebuilds its document"
  read -r -a g <<<"$(geometry "$win")"
  bar_shown() { [[ $(pixel $((g[0] + 300)) $((g[1] + 10))) == @(121212|f5f5f7) ]]; }
  wait_for 10 bar_shown && pass "$how: the bar is painted again" ||
    failure "$how: the bar is painted again (pixel $(pixel $((g[0] + 300)) $((g[1] + 10))))"

  # Painted is not yet wired: on a loaded machine the first click may land before the bar's
  # handlers are, so a click that changed nothing is given again.
  close_clicked() {
    xdotool mousemove $((g[0] + g[2] - 23)) $((g[1] + 14)) click 1
    wait_for 5 is_unmapped "$win"
  }
  close_clicked || close_clicked && pass "$how: the painted Close hides the window" ||
    failure "$how: the painted Close hides the window"
  # A second start brings the window back.
  timeout 20 "$QM_BIN" 2>>"$QM_T/stderr.log" || true
  wait_for 5 is_viewable "$win" || failure "$how: the second start brings the window back"

  read -r -a g <<<"$(geometry "$win")"
  xdotool mousemove $((g[0] + 300)) $((g[1] + 14)) mousedown 1
  sleep 0.3
  xdotool mousemove $((g[0] + 340)) $((g[1] + 44))
  sleep 0.3
  xdotool mousemove $((g[0] + 360)) $((g[1] + 64)) mouseup 1
  sleep 0.5
  read -r -a after <<<"$(geometry "$win")"
  expect_eq "$how: the filler drags the window" "$((after[0] - g[0])) $((after[1] - g[1]))" "60 50"
  # Back to where it was, so that the next round finds the whole bar on the screen.
  xdotool windowmove "$win" "${g[0]}" "${g[1]}"

  tray_click Refresh
  expect_page "$how: back on the web app" 20 $'Cloud Notes\thttp://www.cloud.test/notes/'
done

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
