# "Sign Out" from the tray wipes the saved session, loads the home URL and shows the window; "Quit"
# then ends with code 0. (The region preference is cleared too, but the home page's load stores
# its host again at once, so the file cannot show the gap.)

e2e_start_secret_store
export -f cookie_file
mkdir -p "$QM_DATA"
printf '%s' '{"opacity": 1.0, "alwaysOnTop": false, "startMinimised": true, "icloudHost": "www.cloud.test"}' \
  >"$QM_DATA/settings.json"
app_start
wait_for 20 has_tray || failure "the tray item registers with the panel"
expect_page "the web app loads" 20 $'Cloud Notes\thttp://www.cloud.test/notes/'
service_push go=/signin
wait_for 30 test -s "$QM_DATA/cookies.json" || failure "the sign-in is saved"
win=$(main_window)
expect_eq "started minimised, the window is hidden" \
  "$(xwininfo -id "$win" | sed -n 's/.*Map State: //p')" "IsUnMapped"

requests_before=$(grep -c '^GET http://www.cloud.test/notes/' "$QM_T/requests.log")
tray_click "Sign Out"
wait_for 10 bash -c '[[ $(cookie_file) == "[]" ]]' || failure "cookies.json holds []"
expect_eq "cookies.json after the sign-out" "$(cookie_file)" "[]"
wait_for 10 bash -c '[[ $(grep -c "^GET http://www.cloud.test/notes/" "$1") -gt $2 ]]' _ \
  "$QM_T/requests.log" "$requests_before" &&
  pass "the home URL loads again" || failure "the home URL loads again"
wait_for 5 bash -c "xwininfo -id $win | grep -q 'Map State: IsViewable'" &&
  pass "the window is shown" || failure "the window is shown"

tray_click "Quit"
for _ in $(seq 100); do kill -0 "$QM_PID" 2>/dev/null || break; sleep 0.1; done
app_stop KILL
expect_eq "Quit ends the program with code 0" "$QM_CODE" 0
