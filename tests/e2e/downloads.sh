# A file downloaded twice lands in the Downloads folder under two names, and each download is
# announced by a notification.

mkdir -p "$HOME/Downloads"
app_start
expect_page "the web app loads" 20 $'Cloud Notes\thttp://www.cloud.test/notes/'

service_push download=/files/Report.pdf
wait_for 10 test -f "$HOME/Downloads/Report.pdf" || failure "the first download lands"
service_push download=/files/Report.pdf
wait_for 10 test -f "$HOME/Downloads/Report (1).pdf" || failure "the second one gets a new name"
expect_eq "the first file is whole" "$(cat "$HOME/Downloads/Report.pdf")" "contents of Report.pdf"

wait_for 10 bash -c '[[ $(grep -c "download complete" "$1") -ge 2 ]]' _ "$QM_T/notifications.log" ||
  failure "both downloads are announced"
expect_eq "the notifications" "$(notifications)" \
'{"app": "Quillmere", "title": "Quillmere download complete", "body": "Report.pdf saved to Downloads"}
{"app": "Quillmere", "title": "Quillmere download complete", "body": "Report (1).pdf saved to Downloads"}'

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
