# Started with "--start-minimised", or with startMinimised in the settings, the program keeps its
# window hidden, also after the web app has loaded.

notes=$'Cloud Notes\thttp://www.cloud.test/notes/'
map_state() { xwininfo -id "$(main_window)" | sed -n 's/.*Map State: //p'; }

app_start --start-minimised
wait_for 20 has_main_window || failure "the main window exists"
expect_page "the web app loads" 30 "$notes"
sleep 2.5  # past the start-up retries
expect_eq "--start-minimised keeps the window hidden" "$(map_state)" IsUnMapped
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0

printf '%s' '{"startMinimised": true}' >"$QM_DATA/settings.json"
app_start
wait_for 20 has_main_window || failure "the main window exists"
expect_page "the web app loads" 30 "$notes"
sleep 2.5
expect_eq "startMinimised keeps the window hidden" "$(map_state)" IsUnMapped
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
