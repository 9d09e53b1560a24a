# The tray icon as a StatusNotifier panel sees it: a left click (the item's Activate) shows the
# hidden window, also when the program was started minimised; the item describes itself as an icon
# with its own image, not as a menu; and it needs no folder in the temporary directory.

notes=$'Cloud Notes\thttp://www.cloud.test/notes/'
map_state() { xwininfo -id "$win" | sed -n 's/.*Map State: //p'; }
is_viewable() { [[ $(map_state) == IsViewable ]]; }
# Ctrl+W on the focused window hides it, as the bar's Close does.
hide_window() {
  xdotool windowfocus --sync "$win" 2>/dev/null
  xdotool key --clearmodifiers ctrl+w
  wait_for 10 bash -c "xwininfo -id $win | grep -q IsUnMapped"
}
tray_folders() { find "$TMPDIR" -maxdepth 1 -name 'quillmere-tray-*' 2>/dev/null; }

export TMPDIR=$QM_T/tmp
mkdir -p "$TMPDIR"

app_start --start-minimised
wait_for 20 has_tray || failure "the tray item registers with the panel"
wait_for 20 has_main_window || failure "the main window exists"
win=$(main_window)
expect_page "the web app loads" 30 "$notes"
sleep 2.5  # past the start-up retries
expect_eq "started minimised, the window is hidden" "$(map_state)" IsUnMapped

tray_activate
wait_for 10 is_viewable && pass "a left click on the icon shows the window" ||
  failure "a left click on the icon shows the window ($(map_state))"

props=$(tray_properties)
prop() { sed -n "s/^$1 //p" <<<"$props"; }
expect_eq "the item is not a menu, so a left click is the panel's Activate" "$(prop ItemIsMenu)" false
expect_eq "the item's image is the window icon, in pixels" "$(prop IconPixmap)" "32x32:4096"
/usr/bin/python3 "$(dirname "$QM_LIB")/tray.py" "$QM_T/tray.log" icon >"$QM_T/tray-icon.rgba"
check "the image's pixels are the window icon's, in the panel's byte order" \
  cmp -s "$QM_T/tray-icon.rgba" "$(dirname "$QM_LIB")/../../app/icons/32x32.rgba"
expect_eq "the item names no icon file or theme icon" "$(prop IconName)" ""
expect_eq "the item's title" "$(prop Title)" Quillmere
expect_eq "the item's category" "$(prop Category)" ApplicationStatus
expect_eq "the item is shown" "$(prop Status)" Active
expect_eq "the tray menu is reached through the item" "$(tray_items | head -n 1)" "Show Quillmere"
expect_eq "no folder of the tray's in the temporary directory while it runs" "$(tray_folders)" ""

hide_window || failure "Ctrl+W hides the window"
tray_activate
wait_for 10 is_viewable && pass "a left click shows the hidden window again" ||
  failure "a left click shows the hidden window again ($(map_state))"

# The panel restarts (or first comes up after the program, as at login): the item registers with
# the new watcher by itself.
watcher_pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:org.kde.StatusNotifierWatcher |
  awk '{print $NF}')
registrations=$(wc -l <"$QM_T/tray.log")
kill "$watcher_pid"
wait_for 10 bash -c '! dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
  org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q true' ||
  failure "the watcher leaves the bus"
rm -f "$QM_T/desktop.ready"
e2e_start_desktop
wait_for 20 bash -c "(( \$(wc -l <'$QM_T/tray.log') > $registrations ))" &&
  pass "the item registers with a watcher that comes later" ||
  failure "the item registers with a watcher that comes later"
hide_window || failure "Ctrl+W hides the window"
tray_activate
wait_for 10 is_viewable && pass "the new panel's left click shows the window" ||
  failure "the new panel's left click shows the window ($(map_state))"

tray_click "Quit"
for _ in $(seq 100); do kill -0 "$QM_PID" 2>/dev/null || break; sleep 0.1; done
app_stop KILL
expect_eq "Quit ends the program with code 0" "$QM_CODE" 0
expect_eq "no folder of the tray's is left in the temporary directory" "$(tray_folders)" ""
