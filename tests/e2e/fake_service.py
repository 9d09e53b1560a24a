#!/usr/bin/python3
"""A stand-in for the hosted service, on 127.0.0.1. The web view reaches it as its HTTP proxy:
requests arrive in absolute form ("GET http://www.cloud.test/notes/ HTTP/1.1") and are answered
by host and path. Every request is appended to the request log as "METHOD URL"."""

import argparse
import http.server
import sys
import threading
import urllib.parse

PAGES = {
    "/notes/": "<!doctype html><html><head><title>Cloud Notes</title></head>"
               "<body><h1>Notes</h1></body></html>",
    "/": "<!doctype html><html><head><title>Cloud</title></head><body>Cloud</body></html>",
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    lock = threading.Lock()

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
            log.write("%s %s\n" % (self.command, url))

    def answer(self, status, body, content_type="text/html; charset=utf-8"):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def do_GET(self):
        host, path, url = self.target()
        self.record(url)
        if host.endswith(".test") and path in PAGES:
            return self.answer(200, PAGES[path])
        self.answer(404, "not found", "text/plain")

    do_HEAD = do_GET

    def do_CONNECT(self):
        self.record("CONNECT " + self.path)
        self.answer(405, "plain HTTP only", "text/plain")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--request-log", required=True)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.request_log = args.request_log
    open(args.request_log, "a").close()
    with open(args.port_file, "w") as f:
        f.write(str(server.server_address[1]))
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
