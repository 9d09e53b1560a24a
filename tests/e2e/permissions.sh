# What pages may use of the desktop: the service's own pages show notifications (a click on one
# shows the hidden window) and read the clipboard; location, camera and microphone are refused;
# another site gets none of it. Nobody is asked.
# The engine prints its own lines when a page asks for the microphone on a machine with none.
QM_STDERR_ALLOWED="Audio capture was requested but no device was found|^BooleanConstraint "
e2e_serve_https
app_start
wait_for 30 has_main_window || failure "the main window exists"
win=$(main_window)
viewable() { xwininfo -id "$win" | grep -q 'Map State: IsViewable'; }
# seen <host> <what>: the last answer the permissions page on that host told the service.
seen() { sed -n "s|^GET http://$1/permissions/seen?$2=\([^ \t]*\).*|\1|p" "$QM_T/requests.log" | tail -n 1; }
has_seen() { [[ -n $(seen "$1" "$2") ]]; }
saw() { [[ $(seen "$1" "$2") == "$3" ]]; }
refused() { [[ -n $(seen "$1" "$2") && $(seen "$1" "$2") != granted ]]; }
click_page() {
  local g
  read -ra g < <(xdotool getwindowgeometry --shell "$win" | sed -n 's/^[XY]=//p' | tr '\n' ' ')
  xdotool mousemove "$((g[0] + 400))" "$((g[1] + 300))" click 1
}
notified() { wc -l <"$QM_T/notifications.log"; }

# Text another program put on the clipboard.
/usr/bin/python3 -c '
import gi, sys
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text("copied-elsewhere", -1)
open(sys.argv[1], "w").close()
Gtk.main()' "$QM_T/clipboard.ready" &
clipboard_pid=$!
wait_for 10 test -f "$QM_T/clipboard.ready" || failure "the clipboard holds text"

service=www.cloud.test
wait_for 30 viewable || failure "the window shows"
wait_for 30 grep -q "GET http://$service/notes/" "$QM_T/requests.log" || failure "the web app loads"
service_push "go=https://$service/permissions/"
wait_for 30 has_seen $service microphone || failure "the service's page asked for everything"
expect_eq "the service's page is a secure context" "$(seen $service secure)" true
expect_eq "its notifications are granted without asking" "$(seen $service notification)" granted
expect_eq "location is refused" "$(seen $service geolocation)" error-1
# Where the machine has no camera or microphone the engine refuses before it asks.
check "camera and microphone are refused" refused $service media
check "the microphone alone is refused" refused $service microphone
check "its notification reaches the desktop" \
  wait_for 20 grep -qF '"title": "Note from www.cloud.test", "body": "A shared note changed"' \
  "$QM_T/notifications.log"
click_page
check "the service's page reads the clipboard" \
  wait_for 20 saw $service clipboard text-copied-elsewhere
check "asking for notifications finds them granted" wait_for 10 saw $service request granted

# Closed to the tray (the painted bar's Close), the window comes back with a click on the next
# notification.
xdotool key --clearmodifiers ctrl+w
wait_for 20 bash -c "! xwininfo -id $win | grep -q IsViewable" || failure "Close hides the window"
before=$(notified)
service_push "go=https://$service/permissions/?again"
wait_for 20 bash -c '(( $(wc -l <"$1") > $2 ))' _ "$QM_T/notifications.log" "$before" ||
  failure "a notification of the hidden window's page reaches the desktop"
check "the window is still hidden" bash -c "! xwininfo -id $win | grep -q IsViewable"
gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications \
  --method org.quillmere.Test.Click "$(notified)" default >/dev/null
check "a click on the notification shows the window" wait_for 20 viewable

# Another site, in the same window.
other=www.elsewhere.test
before=$(notified)
service_push "go=https://$other/permissions/"
wait_for 30 has_seen $other microphone || failure "the other site's page asked for everything"
expect_eq "the other site is a secure context too" "$(seen $other secure)" true
expect_eq "its notifications are not granted" "$(seen $other notification)" default
check "its notification is not shown" wait_for 10 saw $other shown error
expect_eq "the desktop got no notification from it" "$(notified)" "$before"
expect_eq "location is refused" "$(seen $other geolocation)" error-1
check "camera and microphone are refused" refused $other media
click_page
check "the other site cannot read the clipboard" wait_for 20 saw $other clipboard NotAllowedError
check "asking for notifications is refused" wait_for 10 saw $other request denied
check "nobody was asked: no window besides the main one" \
  test "$(xdotool search --onlyvisible --name . 2>/dev/null | wc -l)" -le 1

app_stop
kill "$clipboard_pid" 2>/dev/null
