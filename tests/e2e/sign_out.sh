# "Sign Out" from the tray wipes the saved session, loads the home URL and shows the window; "Quit"
# then ends with code 0. (The region preference is cleared too, but the home page's load stores
# its host again at once, so the file cannot show the gap.) A Quit 50 ms after a Sign Out waits for
# it: the next start sends no sign-in cookie.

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

# Signed in again, then Sign Out and Quit 50 ms later.
app_start
wait_for 20 has_tray || failure "the tray item registers with the panel again"
expect_page "the web app loads again" 20 $'Cloud Notes\thttp://www.cloud.test/notes/'
service_push go=/signin
wait_for 30 has_stored X-APPLE-WEBAUTH-TOKEN webauth-secret-1 || failure "the sign-in is saved again"
# A session of many cookies, as the real service's is, takes the wipe a while.
service_push "fetch=$(/usr/bin/python3 -c '
import urllib.parse
cookies = "&".join("c=" + urllib.parse.quote("bulk-%d=bulk-value-%d; Domain=cloud.test; Path=/; Max-Age=86400" % (i, i), safe="") for i in range(300))
print(urllib.parse.quote("/set-cookies?" + cookies, safe=""))')"
wait_for 20 has_stored bulk-299 bulk-value-299 || failure "the service's many cookies are saved"
tray_click "Sign Out" 50 "Quit"
for _ in $(seq 100); do alive "$QM_PID" || break; sleep 0.1; done
app_stop KILL
expect_eq "Quit during a sign-out ends the program with code 0" "$QM_CODE" 0
expect_eq "cookies.json after Sign Out and Quit" "$(cookie_file)" "[]"
check "the sign-out finished: no marker is left" test ! -e "$QM_DATA/signing-out"

lines=$(wc -l <"$QM_T/requests.log")
app_start
expect_page "the web app loads after the quit" 20 $'Cloud Notes\thttp://www.cloud.test/notes/'
check "the next start sends no sign-in cookie" bash -c \
  '! tail -n +"$(($1 + 1))" "$QM_T/requests.log" | grep -qE "X-APPLE-(WEBAUTH|DS-WEB-SESSION)-TOKEN"' \
  _ "$lines"
app_stop TERM
