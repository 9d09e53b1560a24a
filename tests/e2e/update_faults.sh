# A release server that stalls half-way through the package and drops the connection, and one
# that sends half the package as a whole response: "Check for Updates" ends in "Update Failed",
# nothing is handed to the desktop, the program runs on, and the periodic cookie save goes on
# after the failed install.

e2e_start_secret_store

# answer_box <title>: presses Escape on that box and waits until it has gone.
answer_box() {
  local box
  box=$(message_box "$1") || return 1
  xdotool windowfocus --sync "$box" key Escape
  wait_for 5 bash -c "! xwininfo -id $box"
}

stand_in_package_handler

app_start
expect_page "the web app loads" 20 $'Cloud Notes\thttp://www.cloud.test/notes/'
service_push go=/signin
wait_for 30 has_stored X-APPLE-WEBAUTH-TOKEN webauth-secret-1 || failure "the sign-in is saved"
wait_for 20 has_tray || failure "the tray item registers with the panel"

n=0
for package in dropped truncated; do
  n=$((n + 1))
  : >"$QM_T/stderr.log"
  release_publish version=9.1.$n package=$package
  tray_click "Check for Updates"
  # The dropped download stalls for six seconds first, longer than the save period.
  check "$package: Update Failed" wait_for 20 message_box "Quillmere — Update Failed"
  case $package in
    dropped) reason='download: transfer closed with [0-9]+ bytes remaining to read' ;;
    truncated) reason='The signature verification failed' ;;
  esac
  check "$package: standard error tells why" \
    bash -c 'grep -qxE "$1" "$QM_T/stderr.log"' _ "\[updater\] install failed: $reason"
  answer_box "Quillmere — Update Failed" || failure "$package: the box goes once answered"
  answer_box "Quillmere — Update Available" || failure "$package: the download was announced"
  [[ ! -e $QM_T/handed-over ]] && pass "$package: nothing was handed over" ||
    failure "$package: nothing was handed over"
  check "$package: the program runs on" runs_on
done

# Only the periodic save can notice a cookie set by a fetch.
set_cookie probe after-update
check "after the failed installs a changed cookie reaches cookies.json within the save period" \
  wait_for 8 has_stored probe after-update
check "the sign-in is kept" has_stored X-APPLE-WEBAUTH-TOKEN webauth-secret-1
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
