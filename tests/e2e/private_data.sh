# The data folder is the user's alone, like a browser profile, whatever the umask: a folder left
# open by an earlier run is closed at start, and the files the program writes there are readable
# by the user alone, a temporary file left by a crash included. Downloads keep the umask's mode.

e2e_start_secret_store
umask 000
mkdir -p "$QM_DATA" "$HOME/Downloads"
chmod 755 "$QM_DATA"
printf '%s' '{"opacity": 0.5}' >"$QM_DATA/settings.json"
printf 'left by a crash' >"$QM_DATA/settings.json.tmp"
chmod 644 "$QM_DATA/settings.json"
chmod 666 "$QM_DATA/settings.json.tmp"

app_start
expect_page "the web app loads" 20 $'Cloud Notes\thttp://www.cloud.test/notes/'
service_push go=/signin
wait_for 30 test -s "$QM_DATA/cookies.json" || failure "the sign-in is saved"
wait_for 10 grep -q '"opacity": 1.0' "$QM_DATA/settings.json" || failure "the settings are saved"
service_push download=/files/Report.pdf
wait_for 10 test -s "$HOME/Downloads/Report.pdf" || failure "the download lands"

modes() {
  local f
  for f in "$@"; do echo "$(stat -c %a "$f") ${f#"$QM_DATA"/}"; done
}
expect_eq "the data folder is closed to others" "$(modes "$QM_DATA")" "700 $QM_DATA"
expect_eq "its files are the user's alone" \
  "$(modes "$QM_DATA"/settings.json "$QM_DATA"/cookies.json)" "600 settings.json
600 cookies.json"
expect_eq "a download keeps the umask's mode" "$(stat -c %a "$HOME/Downloads/Report.pdf")" 666

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
