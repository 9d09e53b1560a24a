# Nothing a person clicks replaces the web app in its window: a middle click on a link, even one
# to the service, opens it in the desktop's browser, and a mailto: link goes to the desktop's mail
# handler instead of an engine error page. (A file dropped on the window is a navigation to a file:
# URL; xdotool cannot drag files and pages may not navigate to one, so that case is shown by the
# link interception's unit table.)

# Stand-in browser and mail program: the desktop's default handlers, noting each URL they get.
mkdir -p "$XDG_DATA_HOME/applications"
handler() {  # handler <name> <schemes...>
  local name=$1
  shift
  printf '#!/bin/sh\necho "$1" >>"%s"\n' "$QM_T/$name.log" >"$QM_T/$name"
  chmod +x "$QM_T/$name"
  printf '[Desktop Entry]\nType=Application\nName=Test %s\nExec=%s %%u\nMimeType=%s\n' \
    "$name" "$QM_T/$name" "$(printf 'x-scheme-handler/%s;' "$@")" \
    >"$XDG_DATA_HOME/applications/test-$name.desktop"
}
handler browser http https
handler mail mailto
printf '[Default Applications]\nx-scheme-handler/http=test-browser.desktop\nx-scheme-handler/https=test-browser.desktop\nx-scheme-handler/mailto=test-mail.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"

# link_cover <url>: the page gets a link to <url> covering it below the bar, so any click finds it.
link_cover() {
  service_push "go=$(/usr/bin/python3 -c '
import json, sys, urllib.parse
link = ("<a id=qm-link href=%s style=\"position:fixed;left:0;top:40px;right:0;bottom:0;"
        "display:block;z-index:2147483647;background:#fff\">a link</a>" % json.dumps(sys.argv[1]))
script = ("void(document.getElementById(\"qm-link\")?.remove(),"
          " document.body.insertAdjacentHTML(\"beforeend\", %s))" % json.dumps(link))
print(urllib.parse.quote("javascript:" + script, safe=""))' "$1")"
}
# click_until <button> <log>: clicks the middle of the window until <log> has a line.
click_until() {
  local x y
  for _ in $(seq 20); do
    read -r x y < <(xwininfo -id "$win" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}')
    xdotool mousemove $((x + 400)) $((y + 300)) click "$1"
    wait_for 1.5 test -s "$2" && return 0
    web_pages | grep -qxF "$notes" || return 1  # the app is gone: no use clicking on
  done
  return 1
}

notes=$'Cloud Notes\thttp://www.cloud.test/notes/'
app_start
wait_for 20 has_main_window || failure "the main window appears"
win=$(main_window)
expect_page "the web app loads" 30 "$notes"

middle='http://www.cloud.test/notes/?opened=elsewhere'
link_cover "$middle"
sleep 1
click_until 2 "$QM_T/browser.log"
expect_eq "a middle click opens the service link in the browser" "$(cat "$QM_T/browser.log" 2>/dev/null)" "$middle"
expect_page "the web app stays in the window" 5 "$notes"
expect_eq "no second web view" "$(web_pages | wc -l)" 1

link_cover 'mailto:someone@example.test?subject=hi'
sleep 1
click_until 1 "$QM_T/mail.log"
expect_eq "a mailto: link goes to the mail program" "$(cat "$QM_T/mail.log" 2>/dev/null)" \
  'mailto:someone@example.test?subject=hi'
expect_page "the web app stays in the window, no error page" 5 "$notes"
expect_eq "the browser got nothing more" "$(cat "$QM_T/browser.log")" "$middle"

import -window "$win" "$QM_T/page_links.png" 2>/dev/null || true
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
