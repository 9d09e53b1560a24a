# A page that cannot be loaded at all is no dead end. Started while the service refuses every
# connection (the web view's proxy port is closed, as with autostart before the network is up),
# the window shows the program's own error page; once the service answers, the web app comes by
# itself, and Try Again brings it at once. A failed name lookup and an untrusted certificate get
# the same page in their own words, Back leaves it, and an error page the server sends is shown
# as it is.

here=$(dirname "$QM_LIB")
free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port=$(free_port)
SHOTS=${QM_SHOTS:-$QM_T}
mkdir -p "$SHOTS"

# The service on the port the program was told to use, started once the program is up.
service_pid=
service_up() {
  rm -f "$QM_T/port2"
  /usr/bin/python3 "$here/fake_service.py" --port "$port" --port-file "$QM_T/port2" \
    --request-log "$QM_T/requests2.log" &
  service_pid=$!
  wait_for 10 test -s "$QM_T/port2" || failure "the service starts on port $port"
}
service_down() {
  [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  service_pid=
}
go() {
  curl -s --noproxy '*' "http://127.0.0.1:$port/__control/push?go=$(/usr/bin/python3 -c \
    'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1")" >/dev/null
}
start() {
  : >"$QM_T/stderr.log"
  http_proxy=http://127.0.0.1:$port no_proxy=127.0.0.1,localhost,.invalid app_start
}
# error_page <title> <reason> <address>: the window shows the error page for that address.
error_page() {
  local escaped
  escaped=$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$3")
  web_pages | grep -qxF "$1"$'\tquillmere://localhost/load-error.html?reason='"$2&url=$escaped"
}
expect_error_page() {
  if wait_for "$1" error_page "$2" "$3" "$4"; then
    pass "the error page says \"$2\" for $4"
  else
    failure "the error page says \"$2\" for $4"$'\n'"    pages: $(web_pages | tr '\t\n' ' ;')"
  fi
}
failures_logged() { (($(grep -c '^\[shell\] loading a page (refused)' "$QM_T/stderr.log") >= $1)); }
# The Try Again button (the page's only blue) in a screenshot: "x y" of its middle.
try_again_at() {
  local box
  box=$(convert "$1" -fill black -fuzz 3% +opaque '#0071e3' -fill white -opaque '#0071e3' -trim \
    -format '%w %h %[fx:page.x + w/2] %[fx:page.y + h/2]' info: 2>/dev/null)
  read -r w h x y <<<"$box"
  ((${w:-0} >= 40 && ${h:-0} >= 15)) && echo "${x%.*} ${y%.*}"
}
shot() { import -window root "$SHOTS/$1.png"; }
# shows_button <name>: a fresh screenshot <name>.png shows the Try Again button.
shows_button() { shot "$1" && [[ -n $(try_again_at "$SHOTS/$1.png") ]]; }

home=$'Cloud Notes\thttp://www.cloud.test/notes/'
refused_title="Cannot connect to the server — Quillmere"

# Nothing answers: the error page, not the engine's line of text, with its Try Again button.
start
wait_for 20 has_main_window || failure "the main window appears"
expect_error_page 30 "$refused_title" refused "http://www.cloud.test/notes/"
wait_for 20 shows_button refused && pass "the error page shows its Try Again button" ||
  failure "the error page shows its Try Again button"

# The service comes back: the web app loads without a click.
service_up
expect_page "the web app loads by itself once the service answers" 40 "$home"

# An error status is the server's own page.
go "http://www.cloud.test/error/500"
expect_page "the server's error page is shown as it is" 20 \
  $'Cloud Server Error\thttp://www.cloud.test/error/500'

# A name that cannot be looked up; Back leaves the error page.
go "http://nowhere.invalid/"
expect_error_page 30 "Cannot find the server — Quillmere" dns "http://nowhere.invalid/"
wait_for 20 shows_button dns || failure "the name-lookup error page is drawn"
xdotool key --window "$(main_window)" alt+Left
expect_page "Back leaves the error page" 20 $'Cloud Server Error\thttp://www.cloud.test/error/500'

# A server whose certificate nobody vouches for: refused, never let through.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$QM_T/tls.key" -out "$QM_T/tls.crt" \
  -subj /CN=127.0.0.1 -days 2 2>/dev/null
/usr/bin/python3 - "$QM_T/tls.crt" "$QM_T/tls.key" "$QM_T/tls.port" "$QM_T/tls.log" <<'PY' &
import http.server, ssl, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        open(sys.argv[4], "a").write(self.path + "\n")
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
open(sys.argv[3], "w").write(str(server.server_address[1]))
server.serve_forever()
PY
tls_pid=$!
wait_for 10 test -s "$QM_T/tls.port" || failure "the TLS server starts"
tls_url="https://127.0.0.1:$(cat "$QM_T/tls.port")/"
go "$tls_url"
expect_error_page 30 "The connection is not secure — Quillmere" certificate "$tls_url"
wait_for 20 shows_button certificate || failure "the certificate error page is drawn"
check "nothing was requested over the untrusted connection" test ! -s "$QM_T/tls.log"
kill "$tls_pid" 2>/dev/null
app_stop

# Try Again: once two retries have failed the next is 20 seconds away; the click loads the web
# app long before that.
service_down
start
expect_error_page 30 "$refused_title" refused "http://www.cloud.test/notes/"
wait_for 40 failures_logged 3 || failure "two retries fail while nothing answers"
service_up
if wait_for 20 shows_button refused-again; then
  read -r x y <<<"$(try_again_at "$SHOTS/refused-again.png")"
  xdotool mousemove "$x" "$y" click 1
  expect_page "Try Again loads the web app" 12 "$home"
else
  failure "the Try Again button is found"
fi
app_stop
service_down
