# The tray's Quit and SIGTERM save the session as it is at that moment: a session cookie the
# service changed a moment before, too soon for the periodic save, reaches the next start even
# with the engine's own cookie store gone.

e2e_start_secret_store

token=X-APPLE-DS-WEB-SESSION-TOKEN
notes=$'Cloud Notes\thttp://www.cloud.test/notes/'
now_ms() { date +%s%3N; }
requests_since() { tail -n +"$(($1 + 1))" "$QM_T/requests.log"; }
# engine_has <probe> <value>: the page's request for /<probe> carried the session cookie <value>.
engine_has() {
  grep -qP "^GET http://www\.cloud\.test/$1\t.*$token=$2(;|\$)" "$QM_T/requests.log"
}

# latest_then <value> <Quit|TERM>: right after a periodic save has written one value of the
# session cookie, the service sets <value>, and the program is ended well before the next
# periodic save, five seconds after the last.
latest_then() {
  local value=$1 how=$2 attempt saved_at
  for attempt in 1 2 3; do
    set_cookie "$token" "saved-$value-$attempt"
    wait_for 20 has_stored "$token" "saved-$value-$attempt" || failure "a periodic save lands"
    saved_at=$(now_ms)
    set_cookie "$token" "$value"
    service_push "fetch=/probe-$value-$attempt"
    wait_for 5 engine_has "probe-$value-$attempt" "$value" || failure "the web view takes $value"
    (($(now_ms) - saved_at < 2500)) && break
    ((attempt < 3)) || failure "the change reaches the web view soon after a periodic save"
  done
  if [[ $how == Quit ]]; then
    tray_click Quit
    for _ in $(seq 100); do alive "$QM_PID" || break; sleep 0.1; done
    app_stop KILL
  else
    app_stop TERM
  fi
  expect_eq "$how ends the program with code 0" "$QM_CODE" 0
  expect_eq "$how saved the latest session cookie" "$(stored_value "$token")" "$value"
}

# next_start_sends <value>: started again without the engine's own cookie store, the first request
# for the web app carries <value>.
next_start_sends() {
  rm -rf "$QM_DATA/webview"
  local lines
  lines=$(wc -l <"$QM_T/requests.log")
  app_start
  wait_for 20 has_tray || failure "the tray item registers with the panel"
  expect_page "the web app loads after the restore" 20 "$notes"
  expect_eq "the next start sends the session cookie of the moment of the quit" \
    "$(requests_since "$lines" | grep -m1 -P '^GET http://www\.cloud\.test/notes/' |
      grep -oP "$token=[^;]*")" "$token=$1"
}

app_start
wait_for 20 has_tray || failure "the tray item registers with the panel"
expect_page "the web app loads" 20 "$notes"
service_push go=/signin
wait_for 30 has_stored "$token" session-secret-1 || failure "the sign-in is saved"

latest_then latest-at-quit Quit
next_start_sends latest-at-quit
latest_then latest-at-sigterm TERM
next_start_sends latest-at-sigterm
app_stop TERM
