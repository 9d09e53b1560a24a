# URLs a browser takes though RFC 3986 does not (here a "|" in the query): a visit to the
# China-region host by such a URL moves the region there, and a pop-up of the service by such a
# URL opens in the main window, not in the desktop's browser, and moves the region back.

stand_in_browser

quoted() { /usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }
# pop_up_button <url>: the page gets a button whose click opens <url> in a new window.
pop_up_button() {
  service_push "go=$(/usr/bin/python3 -c '
import json, sys, urllib.parse
button = ("<button id=qm-pop style=\"position:fixed;left:0;top:0;width:100%;height:100%;"
          "z-index:2147483647\">pop-up</button>")
script = ("void(document.body.insertAdjacentHTML(\"beforeend\", %s),"
          " document.getElementById(\"qm-pop\").onclick = () => window.open(%s))"
          % (json.dumps(button), json.dumps(sys.argv[1])))
print(urllib.parse.quote("javascript:" + script, safe=""))' "$1")"
}
icloud_host() { sed -n 's/.*"icloudHost": "\([^"]*\)".*/\1/p' "$QM_DATA/settings.json"; }
host_is() { [[ $(icloud_host) == "$1" ]]; }

app_start
wait_for 20 has_main_window || failure "the main window appears"
win=$(main_window)
expect_page "the web app loads" 30 $'Cloud Notes\thttp://www.cloud.test/notes/'

china='http://www.cloud.test.cn/notes/?from=a|b'
service_push "go=$(quoted "$china")"
expect_page "the China-region page loads" 20 $'Cloud Notes\t'"$china"
wait_for 10 host_is www.cloud.test.cn && pass "the visit moves the region to China" ||
  failure "the visit moves the region to China (icloudHost: $(icloud_host))"

# A click is what lets a page open a window; the button covers the page, so any click finds it.
pop_up='http://www.cloud.test/notes/?q=a|b'
pop_up_button "$pop_up"
opened() { web_pages | grep -qxF $'Cloud Notes\t'"$pop_up" || test -s "$QM_T/browser.log"; }
for _ in $(seq 30); do
  read -r x y < <(xwininfo -id "$win" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}')
  xdotool mousemove $((x + 300)) $((y + 300)) click 1
  wait_for 1 opened && break
done
expect_page "the pop-up opens in the main window" 10 $'Cloud Notes\t'"$pop_up"
expect_eq "nothing reached the browser" "$(cat "$QM_T/browser.log" 2>/dev/null)" ""
expect_eq "no second web view" "$(web_pages | wc -l)" 1
wait_for 10 host_is www.cloud.test && pass "the pop-up moves the region back" ||
  failure "the pop-up moves the region back (icloudHost: $(icloud_host))"

app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
