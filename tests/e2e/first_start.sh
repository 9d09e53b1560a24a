# First start on an empty data folder: the settings file with its five lines, the web view's data
# folder, the hidden frameless main window on the loading page, and SIGTERM ending with code 0.

app_start
wait_for 20 has_main_window || failure "the main window appears"
win=$(main_window)

wait_for 10 test -f "$QM_DATA/settings.json" || failure "settings.json is written"
expect_eq "settings.json holds the defaults" "$(cat "$QM_DATA/settings.json")" '{
  "opacity": 1.0,
  "alwaysOnTop": false,
  "startMinimised": false
}'
[[ -d $QM_DATA/webview ]] && pass "the web view data folder exists" ||
  failure "the web view data folder exists"

expect_page "the web view shows the loading page" 20 $'Quillmere\tquillmere://localhost/index.html'
expect_eq "the window is titled Quillmere" "$(xdotool getwindowname "$win")" "Quillmere"
expect_eq "the window starts hidden" \
  "$(xwininfo -id "$win" | sed -n 's/.*Map State: //p')" "IsUnMapped"
# An undecorated GTK window asks the window manager for no decorations through Motif hints.
expect_eq "the window is frameless" \
  "$(xprop -id "$win" _MOTIF_WM_HINTS | sed 's/.*= //')" "0x2, 0x0, 0x0, 0x0, 0x0"

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
expect_eq "nothing on standard error" "$(app_stderr)" ""
