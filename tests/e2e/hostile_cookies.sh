# Cookies a service may set that are awkward to carry: quotes and backslashes in names and values,
# every byte a Set-Cookie header can hold, and a 4 KB value. The web engine keeps what it keeps
# (Debian 12's ends a value at a control character or a byte above 0x7F; newer ones keep more);
# the legal bytes it keeps whole. What it holds reaches cookies.json unchanged (text that is not
# UTF-8 excepted: JSON cannot hold it), and after the web view's own cookie store is gone the next
# start sends it back unchanged.

e2e_start_secret_store

notes=$'Cloud Notes\thttp://www.cloud.test/notes/'
cat >"$QM_T/hostile.py" <<'EOF'
"""push: the page action that sets the cookies; set: the cookies the engine keeps whole; sent
<lines>: the cookies of the first request for the notes page after that many lines of the request
log; stored: the cookies in the cookie file on standard input. One JSON [name, value] a line."""
import json, sys, urllib.parse

junk = "".join(chr(b) for b in range(0x20, 0x80) if b != 0x3B)
WHOLE = [
    ('q"uote', '"a quoted value"'),
    ("back\\slash", 'b\\ack\\\\sl"ash'),
    ("junk", "junk-" + junk),
    ("!#$%&'*+-.^_`|~", "odd-name-value"),
    ("long", "long-" + "".join("%04d," % i for i in range(800))[:3995]),
]
# Header bytes the engine may cut: a control character, latin-1, UTF-8.
CUT = [("ctl", "ctl-\x01-tail"), ("latin", "latin-\xe9-tail"),
       ("utf8", "utf8-\u00e9\u65e5-tail".encode().decode("latin-1"))]
NAMES = {name for name, _ in WHOLE + CUT}


def show(pairs):
    for pair in sorted(pairs):
        print(json.dumps(pair))


command = sys.argv[1]
if command == "push":
    query = "&".join("c=" + urllib.parse.quote("%s=%s; Domain=cloud.test; Path=/; Max-Age=86400" % c,
                                               safe="") for c in WHOLE + CUT)
    print("fetch=" + urllib.parse.quote("/set-cookies?" + query, safe=""))
elif command == "set":
    show([list(c) for c in WHOLE])
elif command == "sent":
    with open(sys.argv[3], encoding="utf-8") as log:
        lines = log.read().splitlines()[int(sys.argv[2]):]
    for line in lines:
        url, _, header = line.partition("\t")
        if url == "GET http://www.cloud.test/notes/":
            # The log holds the header as latin-1 text; the file holds UTF-8, and a cookie whose
            # bytes are not UTF-8 is left to the web view alone.
            pairs = [p.split("=", 1) for p in header.split("; ") if p.split("=", 1)[0] in NAMES]
            utf8 = []
            for name, value in pairs:
                try:
                    utf8.append([name, value.encode("latin-1").decode("utf-8")])
                except UnicodeDecodeError:
                    pass
            show(utf8)
            break
elif command == "stored":
    show([[c["name"], c["value"]] for c in json.load(sys.stdin) if c["name"] in NAMES])
EOF
hostile() { /usr/bin/python3 "$QM_T/hostile.py" "$@"; }
stored_hostile() { cookie_file | hostile stored; }
sent_hostile() { hostile sent "$1" "$QM_T/requests.log"; }
has_hostile() { [[ $(stored_hostile) == "$1" ]]; }

app_start
expect_page "the web app loads" 20 "$notes"
service_push go=/signin
wait_for 30 test -s "$QM_DATA/cookies.json" || failure "the sign-in is saved"
service_push "$(hostile push)"
# What the web view holds: the notes page's next request carries it.
lines=$(wc -l <"$QM_T/requests.log")
wait_for 10 bash -c "tail -n +$((lines + 1)) '$QM_T/requests.log' | grep -q set-cookies"
lines=$(wc -l <"$QM_T/requests.log")
service_push go=/notes/
wait_for 20 bash -c "[[ -n \$(/usr/bin/python3 '$QM_T/hostile.py' sent $lines '$QM_T/requests.log') ]]"
held=$(sent_hostile "$lines")
expect_eq "the web view keeps the legal bytes whole" "$(grep -Fxf <(hostile set) <<<"$held")" \
  "$(hostile set)"
wait_for 20 has_hostile "$held" || true
expect_eq "cookies.json holds what the web view holds" "$(stored_hostile)" "$held"
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0

rm -rf "$QM_DATA/webview"
lines=$(wc -l <"$QM_T/requests.log")
app_start
expect_page "the web app loads after the restore" 20 "$notes"
expect_eq "the first request for the web app carries them unchanged" "$(sent_hostile "$lines")" \
  "$held"
sleep 6 # a periodic save, which finds nothing changed
expect_eq "cookies.json still holds them unchanged" "$(stored_hostile)" "$held"
app_stop TERM
expect_eq "SIGTERM ends the program with code 0" "$QM_CODE" 0
