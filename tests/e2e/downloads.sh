# A file downloaded twice lands in the Downloads folder under two names, and each download is
# announced by a notification. Two downloads of one file that run at the same time get a file each;
# a download that breaks off leaves no file behind.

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

# Two slow downloads of one file, in two frames of the page: the service answers both at once, so
# neither has a file on the disk when the other's name is chosen.
service_push frame=/slow-files/Slides.key
service_push frame=/slow-files/Slides.key
slides=$(printf 'contents of Slides.key\n'; printf 'line %d\n' {0..23})
whole() { [[ $(cat "$HOME/Downloads/$1" 2>/dev/null) == "$slides" ]]; }
both_whole() { whole Slides.key && whole "Slides (1).key"; }
wait_for 30 both_whole ||
  failure "downloads running together land whole in two files"$'\n'"    $(ls "$HOME/Downloads")"
expect_eq "and nothing else" "$(ls "$HOME/Downloads" | grep Slides)" $'Slides (1).key\nSlides.key'

service_push download=/broken-files/Broken.pdf
wait_for 20 grep -q "Could not download Broken.pdf" "$QM_T/notifications.log" ||
  failure "a download that breaks off is announced as failed"
check "and leaves no file behind" bash -c '! ls "$1" | grep -q Broken' _ "$HOME/Downloads"

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
