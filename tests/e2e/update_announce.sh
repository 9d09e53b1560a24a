# A silent check at start-up that finds a newer release announces it with a notification, downloads
# nothing and leaves the program running. A click on the notification downloads and verifies the
# package; with no PackageKit on the system bus it goes to the desktop's handler, a box says so,
# and the program runs on.

# No system bus, so no PackageKit, whatever the machine runs.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$QM_T/no-system-bus"

stand_in_package_handler

release_publish version=9.0.1 package=signed
app_start
wait_for 20 has_tray || failure "the tray item registers with the panel"
version=$(tray_items | sed -n 's/^Version \(.*\) disabled$/\1/p')

announced() { grep -F '"title": "Quillmere 9.0.1 is available"' "$QM_T/notifications.log"; }
check "the silent check announces the update with a notification" wait_for 20 announced
expect_eq "the notification says what it does" "$(announced | sed 's/"id": [0-9]*, //')" \
  "{\"app\": \"Quillmere\", \"title\": \"Quillmere 9.0.1 is available\", \"body\": \"Version 9.0.1 is available (you have $version). Click to install it.\", \"actions\": [\"default\"]}"
sleep 2
check "the program runs on" runs_on
package="GET http://releases.cloud.test/releases/download/v9.0.1/quillmere_9.0.1.deb"
! grep -qxF "$package" "$QM_T/requests.log" && pass "nothing was downloaded" ||
  failure "nothing was downloaded"
expect_eq "standard error tells what happened" "$(app_stderr | grep '^\[updater\]')" \
  "[updater] found $version -> 9.0.1"

id=$(announced | sed -n 's/.*"id": \([0-9]*\).*/\1/p')
gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications \
  --method org.quillmere.Test.Click "$id" default >/dev/null
check "the click downloads the package" wait_for 20 grep -qxF "$package" "$QM_T/requests.log"
check "the package is opened in the software installer, and a box says so" \
  wait_for 20 message_box "Quillmere — Update Downloaded"
box=$(message_box "Quillmere — Update Downloaded")
[[ -n $box ]] && import -window "$box" "$QM_T/update-downloaded.png"
curl -s "http://releases.cloud.test/releases/download/v9.0.1/quillmere_9.0.1.deb" >"$QM_T/published"
wait_for 10 cmp -s "$QM_T/handed-over" "$QM_T/published" &&
  pass "the verified package was handed to the default handler" ||
  failure "the verified package was handed to the default handler"
expect_eq "it lies in a folder of the user's alone" \
  "$(stat -c %a "$(dirname "$(cat "$QM_T/handed-over.path")")")" 700
check "the program runs on" runs_on
check "one notification for the version" bash -c '[[ $(grep -c "9.0.1 is available" "$1") == 1 ]]' _ "$QM_T/notifications.log"

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
[[ ! -e $(dirname "$(cat "$QM_T/handed-over.path")") ]] &&
  pass "the downloaded package goes with the program" ||
  failure "the downloaded package goes with the program"
