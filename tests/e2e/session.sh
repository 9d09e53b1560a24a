# A sign-in on the service is saved at once, sealed; the next start puts it back into the web view
# before the web app loads, even with the web view's own cookie store gone; another site's cookies
# are never kept.

e2e_start_secret_store

# within_ms <ms> <command...>: true once the command succeeds, polling every 20 ms.
within_ms() {
  local deadline=$(($(date +%s%3N) + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    (($(date +%s%3N) < deadline)) || return 1
    sleep 0.02
  done
}
requests_since() { tail -n +"$(($1 + 1))" "$QM_T/requests.log"; }
# "domain name value" of each stored cookie, sorted.
stored_cookies() {
  cookie_file | /usr/bin/python3 -c '
import json, sys
for c in json.load(sys.stdin):
    print(c["domain"], c["name"], c["value"])' | sort
}
signed_in_notes() {
  grep -qP '^GET http://www\.cloud\.test/notes/\t.*X-APPLE-WEBAUTH-TOKEN=webauth-secret-1' \
    "$QM_T/requests.log"
}
notes=$'Cloud Notes\thttp://www.cloud.test/notes/'
three_cookies='.cloud.test X-APPLE-DS-WEB-SESSION-TOKEN session-secret-1
.cloud.test X-APPLE-WEBAUTH-TOKEN webauth-secret-1
.vendor.test aasp vendor-secret-1'

app_start
expect_page "the web app loads once the restore has found nothing" 20 "$notes"
check "no cookie file before a sign-in" test ! -e "$QM_DATA/cookies.json"

# The notes page goes to the sign-in, which comes back to it through the vendor and another site.
service_push go=/signin
wait_for 30 signed_in_notes || failure "the notes page loads signed in"
check "cookies.json appears within a second of the signed-in page" \
  within_ms 1000 test -s "$QM_DATA/cookies.json"
expect_eq "cookies.json is sealed" "$(head -c 5 "$QM_DATA/cookies.json")" "QMSB1"
check "no cookie value in the clear" bash -c "! grep -q secret-1 '$QM_DATA/cookies.json'"
expect_eq "the service's and the vendor's cookies are kept" "$(stored_cookies)" "$three_cookies"
session_expiry=$(cookie_file | /usr/bin/python3 -c '
import json, sys, time
c = [c for c in json.load(sys.stdin) if c["name"] == "X-APPLE-DS-WEB-SESSION-TOKEN"][0]
print(c["expirationDate"] - int(time.time()) > 179 * 86400)')
expect_eq "a session cookie is kept for 180 days" "$session_expiry" "True"

# The other site's cookie was in the web view when the sign-in was saved: its next visit carries it.
lines=$(wc -l <"$QM_T/requests.log")
service_push go=http://www.elsewhere.test/bounce
wait_for 20 bash -c "tail -n +$((lines + 1)) '$QM_T/requests.log' |
  grep -qP '^GET http://www\.cloud\.test/notes/'" || failure "back on the notes page"
expect_eq "the web view holds the other site's cookie" \
  "$(requests_since "$lines" | grep -P '^GET http://www\.elsewhere\.test/bounce' | cut -f2)" \
  "tracker=elsewhere-1"

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
expect_eq "the first run's session lines" "$(app_stderr | grep '^\[cookies\]')" \
  "[cookies] no persisted cookies"

# Without the web view's own cookie store only cookies.json can sign the user back in.
rm -rf "$QM_DATA/webview"
: >"$QM_T/stderr.log"
lines=$(wc -l <"$QM_T/requests.log")
app_start
expect_page "the web app loads after the restore" 20 "$notes"
first=$(requests_since "$lines" | grep -m1 -P '^GET http://www\.cloud\.test/notes/')
check "the first request for the web app carries the sign-in cookies" \
  bash -c '[[ $1 == *X-APPLE-WEBAUTH-TOKEN=webauth-secret-1* &&
              $1 == *X-APPLE-DS-WEB-SESSION-TOKEN=session-secret-1* ]]' _ "$first"
expect_eq "the restore's lines" "$(app_stderr | grep '^\[cookies\]')" \
  "[cookies] applied 3 cookies from disk
[cookies] restored persisted Apple cookies"
service_push go=http://www.elsewhere.test/bounce
wait_for 20 bash -c "tail -n +$((lines + 1)) '$QM_T/requests.log' |
  grep -qP '^GET http://www\.elsewhere\.test/bounce'" || failure "the other site is visited"
expect_eq "the other site gets no cookie back from the program" \
  "$(requests_since "$lines" | grep -m1 -P '^GET http://www\.elsewhere\.test/bounce' | cut -f2 -s)" ""
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
