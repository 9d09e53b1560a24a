# A page that is not the web app's (here another site shown in the window) scrolls as it would in
# a browser, down to its last line, under the painted bar: the web app's fixed layout is kept to
# the service's hosts.

notes=$'Cloud Notes\thttp://www.cloud.test/notes/'
long=$'Long Page\thttp://www.elsewhere.test/long/'
app_start
wait_for 20 has_main_window || failure "the main window appears"
win=$(main_window)
expect_page "the web app loads" 30 "$notes"
service_push "go=$(/usr/bin/python3 -c 'import urllib.parse; print(urllib.parse.quote("http://www.elsewhere.test/long/", safe=""))')"
expect_page "another site's long page loads in the window" 20 "$long"

at_bottom() { grep -q '^GET http://www.elsewhere.test/long/bottom' "$QM_T/requests.log"; }
read -r x y < <(xwininfo -id "$win" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}')
xdotool mousemove $((x + 400)) $((y + 300))
for _ in $(seq 30); do
  xdotool click --repeat 10 --delay 30 5
  wait_for 1 at_bottom && break
done
at_bottom && pass "the wheel scrolls the page down to its last line" ||
  failure "the wheel scrolls the page down to its last line"
import -window "$win" "$QM_T/long_page_bottom.png" 2>/dev/null || true

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
