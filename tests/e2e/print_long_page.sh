# A long page prints whole, on another site and on the service's own host alike: Ctrl+P and the
# print dialog's "Print to File" give as many PDF pages as the bare engine gives for the same page,
# more than one, from its first line to its last, and the painted bar is on none of them.

# GTK's print dialog looks for network printers on the system bus, which the test's session lacks.
QM_STDERR_ALLOWED="Couldn't connect to D-Bus system bus"
e2e_start_secret_store
start_window_manager

engine_print=${QM_ENGINE_PRINT:-$(dirname "$QM_BIN")/../tests/e2e/engine_print}
page=http://www.elsewhere.test/long/
notes=$'Cloud Notes\thttp://www.cloud.test/notes/'
long=$'Long Page\thttp://www.elsewhere.test/long/'
press() { xdotool key --clearmodifiers "$@"; }
pages() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/{print $2}'; }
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
# print_from_window <name>: Ctrl+P, then the print dialog's "Print to File"; the PDF lands in
# $QM_T/<name>.pdf. "Print to File" is the only printer here, listed first but not chosen: a
# click on its row chooses it, Return prints, and the dialog writes to its default file name
# ("output.pdf"). The list fills in after the dialog shows, so a click that found no row yet is
# made again.
print_from_window() {
  local dialog
  sleep 1
  xdotool windowactivate --sync "$win" 2>/dev/null
  xdotool mousemove 640 500 click 1
  sleep 0.5
  press ctrl+p
  wait_for 20 print_dialog || failure "$1: Ctrl+P brings up the print dialog"
  sleep 1
  for _ in 1 2 3 4 5; do
    dialog=$(print_dialog) || break
    xdotool windowactivate --sync "$dialog" 2>/dev/null
    xdotool mousemove --window "$dialog" 84 86 click 1
    sleep 1
    import -window root "$QM_T/$1-dialog.png" 2>/dev/null || true
    press Return
    wait_for 10 bash -c '! xdotool search --name "^Print\$" | while read -r id; do
      xwininfo -id $id | grep -q IsViewable && echo $id; done | grep -q .' && break
  done
  wait_for 60 bash -c '[[ -n $(pdfinfo "$1" 2>/dev/null | grep "^Pages:") ]]' _ "$QM_T/output.pdf" &&
    mv "$QM_T/output.pdf" "$QM_T/$1.pdf" || failure "$1: the dialog prints the page to a file"
}

# check_printed <name>: its PDF has the bare engine's pages, the page's lines from the first to the
# last, and no bar.
check_printed() {
  local pdf=$QM_T/$1.pdf count
  count=$(pages "$pdf")
  echo "  pages: engine $engine_pages, $1 $count"
  expect_eq "$1: as many pages as the bare engine" "$count" "$engine_pages"
  expect_eq "$1: the first page starts with the page's first line" \
    "$(pdftotext -f 1 -l 1 "$pdf" - 2>/dev/null | grep -m1 .)" "line 1"
  expect_eq "$1: the last page ends with the page's last line" \
    "$(pdftotext -f "${count:-1}" -l "${count:-1}" "$pdf" - 2>/dev/null | grep line | tail -n 1)" \
    "line 150"
  [[ -f $pdf ]] && expect_eq "$1: no painted bar on the first page" "$(bar_rows "$pdf")" 0
  pdftoppm -f 1 -l 1 -r 60 -png "$pdf" "$QM_T/$1-page" 2>/dev/null || true
}

check "the bare engine prints more than one page" test "${engine_pages:-0}" -gt 1

# Another site's page, where the page keeps its own layout on screen too.
print_from_window other-site
check_printed other-site

# The same page on the service's host, where the bar's fixed layout holds on screen; a new start
# shows the web app again, which takes the test's pushes.
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
cd "$QM_T" && app_start && cd - >/dev/null
wait_for 20 has_main_window || failure "the main window appears again"
win=$(main_window)
expect_page "the web app loads again" 30 "$notes"
service_push "go=$(/usr/bin/python3 -c 'import urllib.parse; print(urllib.parse.quote("http://www.cloud.test/long/", safe=""))')"
expect_page "the long page loads on the service's host" 20 $'Long Page\thttp://www.cloud.test/long/'
print_from_window service-host
check_printed service-host

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
kill "$wm_pid" 2>/dev/null
