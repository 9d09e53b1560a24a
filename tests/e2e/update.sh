# Updates from the tray against the test build's release server: "Check for Updates" says
# "Up to Date" for the running version and "Update Failed" for a package whose signature does not
# hold, and the program runs on; a newer signed package, with no PackageKit on the system bus, is
# handed to the desktop's default handler, a box says so, and the program runs on.

# No system bus, so no PackageKit, whatever the machine runs.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$QM_T/no-system-bus"

stand_in_package_handler

app_start
wait_for 20 has_tray || failure "the tray item registers with the panel"
manifest="GET http://releases.cloud.test/releases/latest/download/latest.json"
wait_for 10 grep -qxF "$manifest" "$QM_T/requests.log" &&
  pass "the program checks for updates at start-up" ||
  failure "the program checks for updates at start-up"
version=$(tray_items | sed -n 's/^Version \(.*\) disabled$/\1/p')

release_publish version="$version" package=signed
tray_click "Check for Updates"
box=
wait_for 10 message_box "Quillmere — Up to Date" && box=$(message_box "Quillmere — Up to Date")
[[ -n $box ]] && pass "the same version is Up to Date" || failure "the same version is Up to Date"
[[ -n $box ]] && import -window "$box" "$QM_T/up-to-date.png"
# Escape answers the box as OK does; answered, it goes.
[[ -n $box ]] && xdotool windowfocus --sync "$box" key Escape
wait_for 5 bash -c "! xwininfo -id $box" && pass "the box goes once answered" ||
  failure "the box goes once answered"

release_publish version=9.0.0 package=tampered
tray_click "Check for Updates"
wait_for 10 message_box "Quillmere — Update Failed" && pass "a tampered package: Update Failed" ||
  failure "a tampered package: Update Failed"
box=$(message_box "Quillmere — Update Failed")
[[ -n $box ]] && import -window "$box" "$QM_T/update-failed.png"
message_box "Quillmere — Update Available" >/dev/null &&
  pass "the download was announced" || failure "the download was announced"
expect_eq "standard error tells what happened" "$(app_stderr | grep '^\[updater\]')" \
  "[updater] found $version -> 9.0.0, downloading…
[updater] install failed: The signature verification failed"
[[ ! -e $QM_T/handed-over ]] && pass "nothing was handed over" || failure "nothing was handed over"
sleep 1
kill -0 "$QM_PID" 2>/dev/null && tray_items >/dev/null && pass "the program runs on" ||
  failure "the program runs on"

release_publish version=9.0.1 package=signed
tray_click "Check for Updates"
check "the package is opened in the software installer, and a box says so" \
  wait_for 20 message_box "Quillmere — Update Downloaded"
check "the program runs on" runs_on
curl -s "http://releases.cloud.test/releases/download/v9.0.1/quillmere_9.0.1.deb" \
  >"$QM_T/published"
wait_for 10 cmp -s "$QM_T/handed-over" "$QM_T/published" &&
  pass "the verified package was handed to the default handler" ||
  failure "the verified package was handed to the default handler"
expect_eq "it lay in a folder of the user's alone" \
  "$(stat -c %a "$(dirname "$(cat "$QM_T/handed-over.path")")")" 700
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
