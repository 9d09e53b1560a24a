# Only the page's top-level document speaks for the window: on a service page, frames of another
# site and of the service's own origin send the bar's close message and a hide command and
# navigate themselves to the bar's old reserved path, and another frame goes to the China-region
# service; the window stays shown and the region preference stays unwritten. A remote page can
# neither load one of the program's own pages in a frame nor go to one.

map_state() { xwininfo -id "$1" | sed -n 's/.*Map State: //p'; }
is_viewable() { [[ $(map_state "$1") == IsViewable ]]; }
go() { service_push "go=$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1")"; }
requested() { grep -qF "GET $1" "$QM_T/requests.log"; }
shopt -s extglob

app_start
wait_for 20 has_main_window || failure "the main window appears"
win=$(main_window)
expect_page "the web app loads" 30 $'Cloud Notes\thttp://www.cloud.test/notes/'
wait_for 10 is_viewable "$win" || failure "the window is shown"

go "http://www.cloud.test/framed/"
expect_page "the framed service page loads" 20 $'Cloud Framed\thttp://www.cloud.test/framed/'
wait_for 20 requested "http://www.elsewhere.test/frame/acted" &&
  pass "the other site's frame has acted" || failure "the other site's frame has acted"
wait_for 20 requested "http://www.cloud.test/frame/acted" &&
  pass "the service's own frame has acted" || failure "the service's own frame has acted"
wait_for 20 requested "http://www.cloud.test.cn/" &&
  pass "a frame went to the China-region service" || failure "a frame went to the China-region service"
sleep 1
check "the window stays shown" is_viewable "$win"
check "the frames' navigations to the reserved path were cancelled" \
  bash -c "! grep -q __icloud_win_chrome__ '$QM_T/requests.log'"
check "the region preference stays on the global service" \
  grep -q '"icloudHost": "www.cloud.test"' "$QM_DATA/settings.json"
expect_page "the service page stays" 1 $'Cloud Framed\thttp://www.cloud.test/framed/'

# The program's own pages are out of a remote page's reach.
go "http://www.cloud.test/local/"
expect_page "the page that frames the program's page loads" 20 $'Cloud Local\thttp://www.cloud.test/local/'
wait_for 20 grep -q "GET http://www.cloud.test/local/frame?seen=" "$QM_T/requests.log" ||
  failure "the page reports what its frame holds"
seen=$(sed -n 's|^GET http://www.cloud.test/local/frame?seen=\([^\t]*\).*|\1|p' "$QM_T/requests.log")
[[ $seen == @(none|own%3Aabout%3Ablank) ]] && pass "the frame holds nothing of the program's" ||
  failure "the frame holds nothing of the program's (seen: $seen)"
go "quillmere://localhost/index.html"
sleep 3
expect_page "a remote page cannot go to the program's page" 1 $'Cloud Local\thttp://www.cloud.test/local/'
check "the window stays shown" is_viewable "$win"

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
