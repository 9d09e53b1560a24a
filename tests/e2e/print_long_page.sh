# A long page that is not the web app's prints whole: Ctrl+P and the print dialog's "Print to File"
# give as many PDF pages as the bare engine gives for the same page, more than one, and the
# painted bar is on none of them.

e2e_start_secret_store
openbox >/dev/null 2>&1 &
wm_pid=$!
wait_for 10 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
  failure "the window manager runs"

engine_print=${QM_ENGINE_PRINT:-$(dirname "$QM_BIN")/../tests/e2e/engine_print}
page=http://www.elsewhere.test/long/
notes=$'Cloud Notes\thttp://www.cloud.test/notes/'
long=$'Long Page\thttp://www.elsewhere.test/long/'
press() { xdotool key --clearmodifiers "$@"; }
pages() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/{print $2}'; }
print_dialog() {
  local id
  for id in $(xdotool search --name '^Print$' 2>/dev/null); do
    [[ $(xwininfo -id "$id" | sed -n 's/.*Map State: //p') == IsViewable ]] && echo "$id" && return
  done
  return 1
}
# bar_rows <pdf>: how many pixel rows of its first page (at 50 dpi) are shaded over more than
# half the page's width; lines of text never fill a row like that, the painted bar (light or dark)
# does.
bar_rows() {
  pdftoppm -f 1 -l 1 -r 50 -gray "$1" | /usr/bin/python3 -c '
import sys
data = sys.stdin.buffer.read()
fields, at = [], 0
while len(fields) < 4 and at < len(data):
    while data[at:at + 1].isspace(): at += 1
    end = at
    while not data[end:end + 1].isspace(): end += 1
    fields.append(int(data[at:end]) if fields else data[at:end]); at = end
width, height = fields[1], fields[2]
pixels = data[at + 1:]
rows = sum(1 for y in range(height)
           if sum(1 for v in pixels[y * width:(y + 1) * width] if v < 250) > width // 2)
print(rows)'
}

timeout 90 "$engine_print" "$page" "$QM_T/engine.pdf" 2>>"$QM_T/engine_print.log" ||
  failure "the bare engine prints the page ($(cat "$QM_T/engine_print.log"))"
engine_pages=$(pages "$QM_T/engine.pdf")

# The dialog's file printer writes to the program's working folder unless told otherwise.
cd "$QM_T" && app_start && cd - >/dev/null
wait_for 20 has_main_window || failure "the main window appears"
win=$(main_window)
expect_page "the web app loads" 30 "$notes"
service_push "go=$(/usr/bin/python3 -c 'import urllib.parse; print(urllib.parse.quote("'"$page"'", safe=""))')"
expect_page "another site's long page loads in the window" 20 "$long"
sleep 1
xdotool windowactivate --sync "$win" 2>/dev/null
xdotool mousemove 640 500 click 1
sleep 0.5

press ctrl+p
wait_for 20 print_dialog && pass "Ctrl+P brings up the print dialog" ||
  failure "Ctrl+P brings up the print dialog"
sleep 1
import -window root "$QM_T/print-dialog.png" 2>/dev/null || true
# "Print to File" is the only printer here, listed first but not chosen: a click on its row
# chooses it, Return prints, and the dialog writes to its default file name ("output.pdf"). The
# list fills in after the dialog shows, so a click that found no row yet is made again.
program_pdf() { [[ -n $(pages "$QM_T/output.pdf") ]] && echo "$QM_T/output.pdf"; }
for _ in 1 2 3 4 5; do
  dialog=$(print_dialog) || break
  xdotool windowactivate --sync "$dialog" 2>/dev/null
  xdotool mousemove --window "$dialog" 84 86 click 1
  sleep 1
  import -window root "$QM_T/print-dialog-file.png" 2>/dev/null || true
  press Return
  wait_for 10 bash -c '! xdotool search --name "^Print\$" | while read -r id; do
    xwininfo -id $id | grep -q IsViewable && echo $id; done | grep -q .' && break
done
wait_for 60 program_pdf && pass "the dialog prints the page to a file" ||
  failure "the dialog prints the page to a file"
pdf=$(program_pdf)
program_pages=$(pages "$pdf")
echo "  pages: engine $engine_pages, program $program_pages"
check "the bare engine prints more than one page" test "${engine_pages:-0}" -gt 1
expect_eq "the program prints as many pages as the bare engine" "$program_pages" "$engine_pages"
expect_eq "the first page starts with the page's first line" \
  "$(pdftotext -f 1 -l 1 "$pdf" - 2>/dev/null | grep -m1 .)" "line 1"
expect_eq "the last page ends with the page's last line" \
  "$(pdftotext -f "${program_pages:-1}" -l "${program_pages:-1}" "$pdf" - 2>/dev/null | grep line | tail -n 1)" \
  "line 150"
[[ -n $pdf ]] && expect_eq "no painted bar on the first page" "$(bar_rows "$pdf")" 0
pdftoppm -f 1 -l 1 -r 60 -png "$pdf" "$QM_T/printed-page" 2>/dev/null || true

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
kill "$wm_pid" 2>/dev/null
