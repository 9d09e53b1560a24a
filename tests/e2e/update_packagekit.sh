# Check for Updates installs through PackageKit on the system bus: here a bus of the scenario's own
# with a stand-in PackageKit (fake_packagekit.py), which installs nothing and answers as told. A
# refused authorisation leaves the program as it was; a failed install hands the package to the
# desktop's handler; a finished one restarts the program with its arguments.

dbus-daemon --session --nofork --print-address=3 3>"$QM_T/system-bus.address" &
bus_pid=$!
wait_for 10 test -s "$QM_T/system-bus.address" || failure "the stand-in system bus starts"
export DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$QM_T/system-bus.address")
echo cancel >"$QM_T/packagekit.mode"
/usr/bin/python3 "$(dirname "$QM_LIB")/fake_packagekit.py" --address "$DBUS_SYSTEM_BUS_ADDRESS" \
  --log "$QM_T/packagekit.log" --mode "$QM_T/packagekit.mode" --received "$QM_T/installed" \
  --ready-file "$QM_T/packagekit.ready" &
packagekit_pid=$!
trap 'kill $packagekit_pid $bus_pid 2>/dev/null' EXIT
wait_for 10 test -f "$QM_T/packagekit.ready" || failure "the stand-in PackageKit starts"

stand_in_package_handler

answer_box() {
  local box
  box=$(message_box "$1") || return 1
  xdotool windowfocus --sync "$box" key Escape
  wait_for 5 bash -c "! xwininfo -id $box"
}

app_start --start-minimised
wait_for 20 has_tray || failure "the tray item registers with the panel"
release_publish version=9.0.1 package=signed
curl -s "http://releases.cloud.test/releases/download/v9.0.1/quillmere_9.0.1.deb" >"$QM_T/published"

tray_click "Check for Updates"
check "a refused authorisation: Update Failed" wait_for 20 message_box "Quillmere — Update Failed"
check "PackageKit was asked, interactively, to install the verified package" bash -c \
  'grep -qx "SetHints interactive=true" "$1" && grep -qE "^InstallFiles 0 /.+/quillmere_9.0.1.deb$" "$1" &&
   cmp -s "$2" "$3"' _ "$QM_T/packagekit.log" "$QM_T/installed.0" "$QM_T/published"
check "standard error says it was cancelled" \
  logged '^\[updater\] install cancelled: error 48: Failed to obtain authentication\.$'
[[ ! -e $QM_T/handed-over ]] && pass "cancelled: nothing was handed over" ||
  failure "cancelled: nothing was handed over"
given=$(sed -n 's/^InstallFiles 0 //p' "$QM_T/packagekit.log")
[[ ! -e $(dirname "$given") ]] && pass "cancelled: the downloaded package is removed" ||
  failure "cancelled: the downloaded package is removed"
check "cancelled: the program runs on" runs_on
answer_box "Quillmere — Update Failed" || failure "the box goes once answered"
answer_box "Quillmere — Update Available" || failure "the download was announced"

echo fail >"$QM_T/packagekit.mode"
tray_click "Check for Updates"
check "a failed install: the package goes to the software installer" \
  wait_for 20 message_box "Quillmere — Update Downloaded"
wait_for 10 cmp -s "$QM_T/handed-over" "$QM_T/published" && pass "failed: the handler got the verified package" ||
  failure "failed: the handler got the verified package"
check "failed: the program runs on" runs_on
answer_box "Quillmere — Update Downloaded" || failure "the box goes once answered"
answer_box "Quillmere — Update Available" || failure "the download was announced"

echo install >"$QM_T/packagekit.mode"
pid=$QM_PID
tray_click "Check for Updates"
check "installed: the program restarts" wait_for 30 logged '^\[updater\] installed 9\.0\.1, restarting$'
check "the restarted program registers its tray item again" \
  wait_for 30 bash -c '[[ $(wc -l <"$1") -ge 2 ]]' _ "$QM_T/tray.log"
expect_eq "it is the same process, with the same arguments" \
  "$(tr '\0' ' ' </proc/$pid/cmdline)" "$QM_BIN --start-minimised "
check "the restarted program runs" runs_on
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
