# Download names a service may send that must not hurt: separators and "..", control characters,
# a device name of Windows, and names longer than a file system takes (in ASCII and in three-byte
# characters). Each file lands whole inside the Downloads folder, under a name the file system
# takes, and is announced as complete; nothing lands anywhere else.

mkdir -p "$HOME/Downloads"
# One line per download: the name it should get, then the page's action, then the contents.
/usr/bin/python3 - >"$QM_T/names.tsv" <<'EOF'
import urllib.parse
long_ascii = b"a" * 300 + b".pdf"
long_wide = "\u65e5".encode() * 100 + b".txt"
downloads = [
    (b"../../escape.txt", b"escape.txt"),
    (b"..\\..\\win.txt", b"win.txt"),
    (b"\x01bell\x07\x1b[31m.txt", b"_bell__[31m.txt"),
    (b"CON.txt", b"CON.txt"),
    (long_ascii, b"a" * 233 + b".pdf"),
    (long_ascii, b"a" * 233 + b" (1).pdf"),
    (long_wide, "\u65e5".encode() * 77 + b".txt"),
]
for sent, saved in downloads:
    path = "/files/" + urllib.parse.quote(sent, safe="")  # the service sends the bytes themselves
    print("%s\tdownload=%s\tcontents of %s" % (saved.decode(), urllib.parse.quote(path, safe=""),
                                                 path[len("/files/"):]))
EOF

app_start
expect_page "the web app loads" 20 $'Cloud Notes\thttp://www.cloud.test/notes/'
count=0
while IFS=$'\t' read -r saved action contents; do
  count=$((count + 1))
  service_push "$action"
  # The engine may make the file before it fills it.
  if wait_for 15 bash -c '[[ $(cat "$1") == "$2" ]]' _ "$HOME/Downloads/$saved" "$contents"; then
    pass "download $count lands whole as $(printf '%q' "${saved:0:40}")..."
  else
    failure "download $count lands whole as $(printf '%q' "$saved")"$'\n'"    Downloads: $(ls "$HOME/Downloads")"
  fi
done <"$QM_T/names.tsv"

wait_for 10 bash -c '[[ $(wc -l <"$1") -ge $2 ]]' _ "$QM_T/notifications.log" "$count"
expect_eq "every download is announced as complete" \
  "$(grep -c '"Quillmere download complete"' "$QM_T/notifications.log")" "$count"
expect_eq "nothing else is in the Downloads folder" "$(find "$HOME/Downloads" -type f | wc -l)" "$count"
expect_eq "nothing lands outside it" \
  "$(find "$QM_T" -name '*escape.txt*' -o -name '*win.txt*' | grep -v "^$HOME/Downloads/")" ""

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
