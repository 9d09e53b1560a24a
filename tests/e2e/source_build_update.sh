# A build from source (no installer kind recorded, and without the test build's leave to install
# all the same) only announces a newer release: the silent check at start-up with a notification
# that installs nothing, Check for Updates with a box that says where to get it. Nothing is
# downloaded or handed over, and the program runs on.

# No system bus, so no PackageKit, whatever the machine runs.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$QM_T/no-system-bus"
stand_in_package_handler

release_publish version=9.0.1 package=signed
app_start
wait_for 20 has_tray || failure "the tray item registers with the panel"
version=$(tray_items | sed -n 's/^Version \(.*\) disabled$/\1/p')
url="http://releases.cloud.test/releases/download/v9.0.1/quillmere_9.0.1.deb"
why="This copy was built from source and does not update itself. Get the new version from $url"

announced() { grep -F '"title": "Quillmere 9.0.1 is available"' "$QM_T/notifications.log"; }
check "the silent check announces the update with a notification" wait_for 20 announced
expect_eq "the notification says where to get it, and installs nothing when clicked" \
  "$(announced)" \
  "{\"app\": \"Quillmere\", \"title\": \"Quillmere 9.0.1 is available\", \"body\": \"Version 9.0.1 is available (you have $version). $why\"}"

tray_click "Check for Updates"
check "Check for Updates says so in a box" wait_for 20 message_box "Quillmere — Update Available"
box=$(message_box "Quillmere — Update Available")
[[ -n $box ]] && import -window "$box" "$QM_T/source-build.png"
sleep 2
! grep -qF "$url" "$QM_T/requests.log" && pass "nothing was downloaded" ||
  failure "nothing was downloaded"
[[ ! -e $QM_T/handed-over ]] && pass "nothing was handed over" || failure "nothing was handed over"
check "the program runs on" runs_on
expect_eq "standard error tells what happened" "$(app_stderr | grep '^\[updater\]')" \
  "[updater] found $version -> 9.0.1
[updater] found $version -> 9.0.1"
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
