# While an update downloads the program has not ended yet: closing the main window from the window
# manager still only hides it, and SIGTERM still saves the cookies before the program ends.

e2e_start_secret_store
start_window_manager

stand_in_package_handler

map_state() { xwininfo -id "$1" | sed -n 's/.*Map State: //p'; }

app_start
wait_for 20 has_main_window || failure "the main window appears"
win=$(main_window)
expect_page "the web app loads" 30 $'Cloud Notes\thttp://www.cloud.test/notes/'
service_push go=/signin
wait_for 30 has_stored X-APPLE-WEBAUTH-TOKEN webauth-secret-1 || failure "the sign-in is saved"
wait_for 20 has_tray || failure "the tray item registers with the panel"

# The package stalls half-way for longer than the scenario needs.
release_publish version=9.2.0 package=stalled
tray_click "Check for Updates"
check "the package is being downloaded" wait_for 20 grep -qF \
  "GET http://releases.cloud.test/releases/download/v9.2.0/quillmere_9.2.0.deb" "$QM_T/requests.log"
downloading() { ! logged '^\[updater\] install failed'; }

# Alt+F4 makes the window manager ask the window to close, as its close button would.
xdotool windowactivate --sync "$win" key alt+F4
check "closing the window during the download hides it" \
  wait_for 10 bash -c "xwininfo -id $win | grep -q 'Map State: IsUnMapped'"
sleep 1
check "the program runs on" runs_on
check "the download is still under way" downloading

# A cookie only the periodic save or the save at SIGTERM can notice; should the periodic save
# catch it first, another one is set, so that only the save at SIGTERM can have written the last.
for n in 1 2 3; do
  value=during-update-$n
  set_cookie probe "$value"
  wait_for 10 grep -qF "probe%3D$value" "$QM_T/requests.log" || failure "the page sets $value"
  sleep 1
  has_stored probe "$value" || break
done
check "the download is still under way at SIGTERM" downloading
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
check "SIGTERM during the download saved the cookies" has_stored probe "$value"
check "the sign-in is kept" has_stored X-APPLE-WEBAUTH-TOKEN webauth-secret-1
[[ ! -e $QM_T/handed-over ]] && pass "nothing was handed over" || failure "nothing was handed over"
kill "$wm_pid" 2>/dev/null
