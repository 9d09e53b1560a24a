# First start on an empty data folder: the settings file with the defaults and the host visited,
# the web view's data folder, the hidden frameless main window, the web app once the session
# restore has found nothing to restore, and SIGTERM ending with code 0.

app_start
wait_for 20 has_main_window || failure "the main window appears"
win=$(main_window)

wait_for 10 test -f "$QM_DATA/settings.json" || failure "settings.json is written"
[[ -d $QM_DATA/webview ]] && pass "the web view data folder exists" ||
  failure "the web view data folder exists"

expect_page "the web app loads after the session restore" 20 $'Cloud Notes\thttp://www.cloud.test/notes/'
# Read only now: the visit to the global host adds the host preference to the defaults.
expect_eq "settings.json holds the defaults and the host visited" "$(cat "$QM_DATA/settings.json")" '{
  "opacity": 1.0,
  "alwaysOnTop": false,
  "startMinimised": false,
  "icloudHost": "www.cloud.test"
}'
expect_eq "the window is titled Quillmere" "$(xdotool getwindowname "$win")" "Quillmere"
# Created hidden, the window is shown as soon as setup is done.
wait_for 10 bash -c "xwininfo -id $win | grep -q 'Map State: IsViewable'" &&
  pass "the window is shown" || failure "the window is shown"
# An undecorated GTK window asks the window manager for no decorations through Motif hints.
expect_eq "the window is frameless" \
  "$(xprop -id "$win" _MOTIF_WM_HINTS | sed 's/.*= //')" "0x2, 0x0, 0x0, 0x0, 0x0"

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
expect_eq "only the session restore's line on standard error" "$(app_stderr)" \
  "[cookies] no persisted cookies"
