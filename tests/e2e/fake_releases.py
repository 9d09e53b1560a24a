"""The test build's release server, host releases.cloud.test, inside the fake service: the latest
release's manifest and the package it names. Packages are signed when published, with the test
key whose public half the test build trusts. Until a scenario publishes a release, the manifest
answers 204: no update, so the silent check at every start stays quiet."""

import base64
import json
import os
import platform
import socket
import subprocess
import tempfile
import threading
import time

HOST = "releases.cloud.test"
MANIFEST = "/releases/latest/download/latest.json"
KEY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "keys",
                   "test-update.TEST-ONLY.key")


class Releases:
    def __init__(self):
        self.lock = threading.Lock()
        self.manifest = None
        self.packages = {}  # path -> bytes
        self.dropped = {}  # path -> seconds the download stalls half-way before it breaks off

    def publish(self, version, package):
        """Makes `version` the latest release. `package` is "signed"; "tampered": the bytes
        served differ by one bit from the bytes signed; "truncated": the server sends only the
        first half of the package, as a whole response; "dropped": it announces the whole
        package, sends half of it, stalls for six seconds and drops the connection; "stalled": the
        same, stalling for ninety seconds, so that the download is under way for as long as a
        scenario needs."""
        name = "quillmere_%s.deb" % version
        data = ("Quillmere %s, a package for the tests\n" % version).encode() * 100
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(data)
            subprocess.run(["minisign", "-S", "-s", KEY, "-m", path, "-x", path + ".minisig"],
                           check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            with open(path + ".minisig", "rb") as f:
                signature = base64.b64encode(f.read()).decode()
        if package == "tampered":
            data = data[:100] + bytes([data[100] ^ 1]) + data[101:]
        elif package == "truncated":
            data = data[:len(data) // 2]
        elif package not in ("signed", "dropped", "stalled"):
            raise ValueError("package must be signed, tampered, truncated, dropped or stalled, "
                             "not %r" % package)
        url_path = "/releases/download/v%s/%s" % (version, name)
        manifest = {
            "version": version,
            "notes": "Release %s" % version,
            "pub_date": "2026-12-01T10:00:00Z",
            "platforms": {"linux-%s" % platform.machine(): {
                "url": "http://%s%s" % (HOST, url_path), "signature": signature}},
        }
        with self.lock:
            self.manifest = json.dumps(manifest).encode()
            self.packages[url_path] = data
            self.dropped.pop(url_path, None)
            if package in ("dropped", "stalled"):
                self.dropped[url_path] = 6 if package == "dropped" else 90

    def serve(self, handler, path):
        """Answers a request for `path` on the release host through `handler`."""
        with self.lock:
            drop = self.dropped.get(path)
            if path == MANIFEST and self.manifest is None:
                status, body, kind = 204, b"", None
            elif path == MANIFEST:
                status, body, kind = 200, self.manifest, "application/json"
            elif path in self.packages:
                status, body, kind = 200, self.packages[path], "application/octet-stream"
            else:
                status, body, kind = 404, b"not found", "text/plain"
        handler.send_response(status)
        if kind:
            handler.send_header("Content-Type", kind)
        if status != 204:
            handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        if handler.command == "HEAD":
            return
        if drop:
            handler.wfile.write(body[:len(body) // 2])
            handler.wfile.flush()
            time.sleep(drop)
            handler.close_connection = True
            handler.connection.shutdown(socket.SHUT_RDWR)
            return
        handler.wfile.write(body)
