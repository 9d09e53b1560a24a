# The tray as a desktop panel reaches it over D-Bus: its menu, "Start Minimised" with launch at
# login, and "Quit".

app_start
wait_for 20 has_tray || failure "the tray item registers with the panel"
expect_eq "the tray menu" "$(tray_items)" "Show Quillmere
---
Start Minimised
---
Refresh
Sign Out
---
Check for Updates
Version 2.0.6 disabled
Quit"

entry="$XDG_CONFIG_HOME/autostart/com.quillmere.app.desktop"
tray_click "Start Minimised"
wait_for 5 test -f "$entry" || failure "ticking Start Minimised registers launch at login"
expect_eq "the entry starts the program without arguments" \
  "$(sed -n 's/^Exec=//p' "$entry")" "\"$QM_BIN\""
wait_for 5 grep -q '"startMinimised": true' "$QM_DATA/settings.json" ||
  failure "the setting is saved"
expect_eq "the item is ticked" "$(tray_items | grep '^Start Minimised')" "Start Minimised checked"

win=$(main_window)
tray_click "Start Minimised"
wait_for 5 test ! -e "$entry" || failure "unticking removes the launch-at-login entry"
wait_for 5 grep -q '"startMinimised": false' "$QM_DATA/settings.json" ||
  failure "the setting is saved again"
is_viewable() { xwininfo -id "$win" | grep -q 'Map State: IsViewable'; }
wait_for 5 is_viewable && pass "unticking shows the window" || failure "unticking shows the window"

tray_click "Quit"
for _ in $(seq 100); do kill -0 "$QM_PID" 2>/dev/null || break; sleep 0.1; done
app_stop KILL
expect_eq "Quit ends the program with code 0" "$QM_CODE" 0
