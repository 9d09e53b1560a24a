#!/usr/bin/python3
"""A stand-in for the hosted service, on 127.0.0.1. The web view reaches it as its HTTP proxy:
requests arrive in absolute form ("GET http://www.cloud.test/notes/ HTTP/1.1") and are answered
by host and path. Every request is appended to the request log as "METHOD URL", followed by a
tab and the Cookie header when the request carried one; every cookie value set goes, one a line,
to the cookie log.

Signing in: "/signin" on the service sets the two sign-in cookies and redirects through the
vendor's host (a cookie of its own) and another site (a cookie that is no business of the program)
back to the notes page. The cookies carry no Secure flag: this is plain HTTP."""

import argparse
import http.server
import json
import sys
import threading
import time
import urllib.parse

import fake_releases

# The notes page asks the service every 200 ms for actions a scenario queued through
# "/__control/push" (sent straight to 127.0.0.1, not through the proxy), and carries them out as
# the user would: "download <path>" clicks a download link, "frame <path>" opens it in a new frame
# of the page (downloads in frames of their own run side by side), "go <url>" goes there, "fetch <url>"
# fetches it from the page (for example "/set-cookies?c=<Set-Cookie value>&c=...", which the
# service answers with those cookies).
REMOTE = """<script>
setInterval(async () => {
  const actions = await (await fetch('/__poll')).json();
  for (const action of actions) {
    if (action.go) location.href = action.go;
    if (action.fetch) await fetch(action.fetch);
    if (action.frame) {
      const frame = document.createElement('iframe');
      frame.src = action.frame;
      document.body.append(frame);
    }
    if (action.download) {
      const link = document.createElement('a');
      link.href = action.download;
      link.download = '';
      document.body.append(link);
      link.click();
      link.remove();
    }
  }
}, 200);
</script>"""

# A frame that tries to speak for the window: it sends the bar's close message and a command to
# hide the window from its own document, navigates itself to the bar's old reserved path, and then
# says so ("/frame/acted").
FRAME_ACTS = """<script>
setTimeout(() => {
  const send = (text) => document.dispatchEvent(new CustomEvent('quillmere-message', { detail: text }));
  send('{"chromeAction": "close"}');
  send('{"cmd": "window:hide"}');
  location.href = '/__icloud_win_chrome__/close';
  setTimeout(() => fetch('/frame/acted?from=' + location.hostname), 500);
}, 300);
</script>"""

# The page then rebuilds its document from the root, as REBUILD says, and says so ("/rebuilt").
REBUILD = {
    "root": """const root = document.createElement('html');
root.innerHTML = '<head><title>Cloud Rebuilt</title></head><body><h1>Rebuilt</h1></body>';
document.replaceChild(root, document.documentElement);""",
    "open": """document.open();
document.write('<!doctype html><html><head><title>Cloud Rebuilt</title></head><body><h1>Rebuilt</h1></body></html>');
document.close();""",
}

PAGES = {
    "/notes/": "<!doctype html><html><head><title>Cloud Notes</title></head>"
               "<body><h1>Notes</h1>" + REMOTE + "</body></html>",
    "/": "<!doctype html><html><head><title>Cloud</title></head><body>Cloud</body></html>",
    # A service page with a frame of another site and one of its own origin, each acting as above,
    # and a frame of another site that goes to the China-region service.
    "/framed/": "<!doctype html><html><head><title>Cloud Framed</title></head><body>"
                "<iframe src='http://www.elsewhere.test/frame/act'></iframe>"
                "<iframe src='/frame/act'></iframe>"
                "<iframe src='http://www.elsewhere.test/frame/region'></iframe>" + REMOTE + "</body></html>",
    "/frame/act": "<!doctype html><html><body>frame" + FRAME_ACTS + "</body></html>",
    "/frame/region": "<!doctype html><html><body><script>"
                     "setTimeout(() => { location.href = 'http://www.cloud.test.cn/'; }, 300);"
                     "</script></body></html>",
    # A service page that tries to show one of the program's own pages in a frame, and reports
    # what the frame holds ("/local/frame?seen=..."): no document ("none"), a blank one of its own
    # ("own:about:blank"), or a page of another origin ("other").
    "/local/": "<!doctype html><html><head><title>Cloud Local</title></head><body>"
               "<iframe id='app' src='quillmere://localhost/index.html'></iframe><script>"
               "setTimeout(() => { const frame = document.getElementById('app');"
               " const d = frame.contentDocument;"
               " const seen = !frame.contentWindow ? 'none' : d ? 'own:' + d.URL : 'other';"
               " fetch('/local/frame?seen=' + encodeURIComponent(seen)); }, 2000);"
               "</script>" + REMOTE + "</body></html>",
    # 150 numbered lines, far taller than the window; it says when its last line has come into
    # view ("/long/bottom") and when someone prints it ("/long/printed").
    "/long/": "<!doctype html><html><head><title>Long Page</title></head><body>" +
              "".join("<p>line %d</p>" % n for n in range(1, 151)) +
              "<script>const last = document.querySelectorAll('p')[149]; let told = false;"
              " addEventListener('scroll', () => { const box = last.getBoundingClientRect();"
              " if (!told && box.bottom <= innerHeight && box.top >= 28) {"
              " told = true; fetch('/long/bottom'); } });</script></body></html>",
}
for how, rebuild in REBUILD.items():
    PAGES["/rebuild/" + how] = ("<!doctype html><html><head><title>Cloud Notes</title></head><body><h1>Notes</h1>"
                                "<script>addEventListener('load', () => setTimeout(() => {" + rebuild +
                                " fetch('/rebuilt?how=" + how + "'); }, 300));</script>" + REMOTE + "</body></html>")

# A page for the keyboard: it keeps Ctrl+R to itself and tells the service what it sees ("/keys/
# consumed", its field's place and value, its width in CSS pixels, the selected text).
PAGES["/keys/"] = """<!doctype html><html><head><title>Cloud Keys</title></head><body>
<h1>Keys</h1><input id="field" autocomplete="off" style="font-size: 20px">
<p style="font-size: 20px">A haystack with a needle in it, and further on another needle.</p>
<script>
const tell = (what) => fetch('/keys/' + what, { cache: 'no-store' });
addEventListener('keydown', (e) => {
  if (e.ctrlKey && e.key === 'r') { e.preventDefault(); tell('consumed?key=ctrl-r'); }
});
document.getElementById('field').addEventListener('input',
  (e) => tell('value?v=' + encodeURIComponent(e.target.value)));
let width = 0;
const report = () => { if (innerWidth !== width) { width = innerWidth; tell('width?w=' + width); } };
addEventListener('resize', report);
report();
// Where the field is once the program's bar has settled in.
setTimeout(() => {
  const box = document.getElementById('field').getBoundingClientRect();
  tell('field?x=' + Math.round(box.x + 10) + '&y=' + Math.round(box.y + box.height / 2));
}, 1000);
document.addEventListener('selectionchange',
  () => tell('selection?s=' + encodeURIComponent(String(getSelection()))));
</script>""" + REMOTE + "</body></html>"

# What a page may use of the desktop, asked for as the page loads; it tells the service each answer
# ("/permissions/seen?<what>=<answer>"), and asks for notifications again and reads the clipboard on
# a click.
PAGES["/permissions/"] = """<!doctype html><html><head><title>Cloud Permissions</title></head><body>
<h1>Permissions</h1><p style="height: 400px">Click anywhere.</p>
<script>
const seen = (what, answer) =>
  fetch('/permissions/seen?' + what + '=' + encodeURIComponent(answer), { cache: 'no-store' });
(async () => {
  seen('secure', String(isSecureContext));
  seen('notification', window.Notification ? Notification.permission : 'none');
  const shown = new Notification('Note from ' + location.hostname, { body: 'A shared note changed' });
  shown.onshow = () => seen('shown', 'yes');
  shown.onerror = () => seen('shown', 'error');
  navigator.geolocation.getCurrentPosition(() => seen('geolocation', 'granted'),
    (e) => seen('geolocation', 'error-' + e.code));
  try {
    await navigator.mediaDevices.getUserMedia({ video: true, audio: true });
    seen('media', 'granted');
  } catch (e) { seen('media', e.name); }
  try {
    await navigator.mediaDevices.getUserMedia({ audio: true });
    seen('microphone', 'granted');
  } catch (e) { seen('microphone', e.name); }
})();
// Both need the user's click.
addEventListener('click', () => {
  Notification.requestPermission().then((answer) => seen('request', answer), (e) => seen('request', e.name));
  navigator.clipboard.readText().then((text) => seen('clipboard', 'text-' + text), (e) => seen('clipboard', e.name));
});
</script>""" + REMOTE + "</body></html>"

# Two text fields for the spell checker, the first takes focus; it tells the service where each is
# ("/spelling/fields?...").
PAGES["/spelling/"] = """<!doctype html><html><head><title>Cloud Spelling</title></head><body>
<textarea id="wrong" style="position: absolute; left: 40px; top: 80px; width: 700px; height: 70px;
  font: 28px sans-serif; color: #000; background: #fff; border: 1px solid #ccc"></textarea>
<textarea id="right" style="position: absolute; left: 40px; top: 200px; width: 700px; height: 70px;
  font: 28px sans-serif; color: #000; background: #fff; border: 1px solid #ccc"></textarea>
<script>
const box = (id) => {
  const r = document.getElementById(id).getBoundingClientRect();
  return [r.x, r.y, r.width, r.height].map(Math.round).join(',');
};
setTimeout(() => {
  document.getElementById('wrong').focus();
  fetch('/spelling/fields?wrong=' + box('wrong') + '&right=' + box('right'));
}, 500);
</script>""" + REMOTE + "</body></html>"

# Code in a monospace face and a quotation in a serif one, as a notes page has them, beside plain
# text: the page tells the service each one's family and the widths of a run of narrow and of wide
# letters in it ("/fonts/seen?...").
PAGES["/fonts/"] = """<!doctype html><html><head><title>Cloud Fonts</title>
<style>.quote { font-family: Georgia, "DejaVu Serif", serif }</style></head><body>
<p><span id="plain-narrow">iiiiiiiiii</span><br><span id="plain-wide">WWWWWWWWWW</span></p>
<pre><code><span id="code-narrow">iiiiiiiiii</span>
<span id="code-wide">WWWWWWWWWW</span></code></pre>
<blockquote class="quote"><p id="quote">A quotation</p></blockquote>
<script>
addEventListener('load', () => setTimeout(() => {
  const width = (id) => Math.round(document.getElementById(id).getBoundingClientRect().width);
  const family = (id) => encodeURIComponent(getComputedStyle(document.getElementById(id)).fontFamily);
  fetch('/fonts/seen?plain=' + width('plain-narrow') + ',' + width('plain-wide') +
        '&code=' + width('code-narrow') + ',' + width('code-wide') +
        '&code_family=' + family('code-narrow') + '&quote_family=' + family('quote'));
}, 300));
</script>""" + REMOTE + "</body></html>"

# (host, path): the cookies set, then where to.
SIGN_IN_HOPS = {
    ("www.cloud.test", "/signin"): (
        ["X-APPLE-WEBAUTH-TOKEN=webauth-secret-1; Domain=cloud.test; Path=/; Max-Age=86400; HttpOnly",
         "X-APPLE-DS-WEB-SESSION-TOKEN=session-secret-1; Domain=cloud.test; Path=/"],
        "http://idmsa.vendor.test/signed-in"),
    ("idmsa.vendor.test", "/signed-in"): (
        ["aasp=vendor-secret-1; Domain=vendor.test; Path=/; Max-Age=86400"],
        "http://www.elsewhere.test/bounce"),
    ("www.elsewhere.test", "/bounce"): (
        ["tracker=elsewhere-1; Path=/; Max-Age=86400"],
        "http://www.cloud.test/notes/"),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    lock = threading.Lock()
    value_lock = threading.Lock()
    pending = []  # actions for the notes page
    churn = 0  # "/__control/churn?on=1": every poll of the notes page then sets a new cookie value
    slow_arrived = {}  # name -> requests for "/slow-files/<name>" so far
    slow_condition = threading.Condition()
    releases = fake_releases.Releases()

    def log_message(self, *args):
        pass

    def target(self):
        if self.path.startswith("http://"):
            url = urllib.parse.urlsplit(self.path)
            return url.hostname or "", url.path or "/", self.path
        host = (self.headers.get("Host") or "").split(":")[0]
        return host, urllib.parse.urlsplit(self.path).path, "http://%s%s" % (host, self.path)

    def record(self, url):
        with self.lock, open(self.server.request_log, "a") as log:
            cookie = self.headers.get("Cookie")
            log.write("%s %s%s\n" % (self.command, url, "\t" + cookie if cookie else ""))

    def note_values(self, cookies):
        # Every value handed out, as the header's bytes: the scenarios check that none reaches a log.
        if not cookies:
            return
        values = [c.split(";")[0].partition("=")[2].encode("latin-1") for c in cookies]
        with self.value_lock, open(self.server.cookie_log, "ab") as log:
            log.write(b"".join(value + b"\n" for value in values))

    def answer(self, status, body, content_type="text/html; charset=utf-8", cookies=()):
        data = body.encode()
        self.note_values(cookies)
        self.send_response(status)
        for cookie in cookies:
            self.send_header("Set-Cookie", cookie)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def do_GET(self):
        host, path, url = self.target()
        if path == "/__control/push":
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            with self.lock:
                self.pending.append({k: v[0] for k, v in query.items()})
            return self.answer(200, "queued", "text/plain")
        if path == "/__control/release":
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            self.releases.publish(query["version"][0], query.get("package", ["signed"])[0])
            return self.answer(200, "published", "text/plain")
        if path == "/__control/churn":
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            with self.lock:
                Handler.churn = 1 if query.get("on", ["1"])[0] == "1" else 0
            return self.answer(200, "churn", "text/plain")
        if path == "/__poll":
            with self.lock:
                actions, self.pending[:] = list(self.pending), []
                cookies = []
                if Handler.churn:
                    Handler.churn += 1
                    cookies.append("X-APPLE-DS-WEB-SESSION-TOKEN=session-churn-%d; Domain=cloud.test; Path=/"
                                   % Handler.churn)
            return self.answer(200, json.dumps(actions), "application/json", cookies)
        self.record(url)
        if host.endswith(".test") and path == "/set-cookies":
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query, keep_blank_values=True)
            return self.answer(200, "set", "text/plain", query.get("c", []))
        if host == fake_releases.HOST:
            return self.releases.serve(self, path)
        if (host, path) in SIGN_IN_HOPS:
            return self.hop(*SIGN_IN_HOPS[host, path])
        if host.endswith(".test") and path == "/error/500":
            # The server's own error page: the program shows it as it is.
            return self.answer(500, "<!doctype html><html><head><title>Cloud Server Error</title></head>"
                                    "<body><h1>Server error</h1>" + REMOTE + "</body></html>")
        if host.endswith((".test", ".test.cn")) and path in PAGES:
            return self.answer(200, PAGES[path])
        if host.endswith(".test") and path.startswith("/files/"):
            return self.download(path[len("/files/"):])
        if host.endswith(".test") and path.startswith("/slow-files/"):
            return self.download(path[len("/slow-files/"):], pace=True)
        if host.endswith(".test") and path.startswith("/broken-files/"):
            return self.download(path[len("/broken-files/"):], broken=True)
        self.answer(404, "not found", "text/plain")

    def download(self, name, pace=False, broken=False):
        """"/slow-files/": answered once a second request for the same file has come in (or after
        10 s), then the contents a line a quarter second for 6 s, so that two downloads of it start
        at the same moment and run side by side. "/broken-files/": half the contents, then the
        connection closes."""
        if pace:
            with self.slow_condition:
                self.slow_arrived[name] = self.slow_arrived.get(name, 0) + 1
                self.slow_condition.notify_all()
                self.slow_condition.wait_for(lambda: self.slow_arrived[name] >= 2, timeout=10)
        data = ("contents of %s\n" % name).encode()
        if pace:
            data += b"".join(b"line %d\n" % i for i in range(24))
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        # The name's percent-escapes become the header's bytes, so a scenario can offer any name.
        filename = urllib.parse.unquote(name, encoding="latin-1")
        self.send_header("Content-Disposition", 'attachment; filename="%s"' % filename)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if broken:
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if not pace:
            return self.wfile.write(data)
        first, *lines = data.splitlines(keepends=True)
        self.wfile.write(first)
        for line in lines:
            self.wfile.flush()
            time.sleep(0.25)
            self.wfile.write(line)

    def hop(self, cookies, location):
        self.note_values(cookies)
        self.send_response(302)
        for cookie in cookies:
            self.send_header("Set-Cookie", cookie)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_HEAD = do_GET

    def do_CONNECT(self):
        self.record("CONNECT " + self.path)
        self.answer(405, "plain HTTP only", "text/plain")


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A client that drops its connection (after a broken-off download) is no fault to report.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--request-log", required=True)
    parser.add_argument("--cookie-log", default="/dev/null")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = Server(("127.0.0.1", args.port), Handler)
    server.request_log = args.request_log
    server.cookie_log = args.cookie_log
    open(args.request_log, "a").close()
    with open(args.port_file, "w") as f:
        f.write(str(server.server_address[1]))
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
