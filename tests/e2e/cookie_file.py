#!/usr/bin/python3
"""Prints the program's cookie file as JSON text, opened as the program opens it: a sealed file
with the key the program keeps in the user's secret store and libsodium's secretbox, a plain file
as it is. Usage: cookie_file.py <the program's data folder>"""

import base64
import ctypes
import os
import sys

import gi

gi.require_version("Secret", "1")
from gi.repository import Secret  # noqa: E402

HEADER = b"QMSB1"
NONCE_BYTES, MAC_BYTES = 24, 16


def main():
    folder = sys.argv[1]
    with open(os.path.join(folder, "cookies.json"), "rb") as f:
        data = f.read()
    if not data.startswith(HEADER):
        sys.stdout.write(data.decode())
        return
    schema = Secret.Schema.new("com.quillmere.CookieKey", Secret.SchemaFlags.NONE,
                               {"folder": Secret.SchemaAttributeType.STRING})
    stored = Secret.password_lookup_sync(schema, {"folder": folder}, None)
    if stored is None:
        sys.exit("no cookie key in the secret store for " + folder)
    key = base64.b64decode(stored)
    nonce = data[len(HEADER):len(HEADER) + NONCE_BYTES]
    box = data[len(HEADER) + NONCE_BYTES:]
    sodium = ctypes.CDLL("libsodium.so.23")
    if sodium.sodium_init() < 0:
        sys.exit("libsodium cannot start")
    plain = ctypes.create_string_buffer(len(box) - MAC_BYTES)
    if sodium.crypto_secretbox_open_easy(plain, box, ctypes.c_ulonglong(len(box)), nonce, key):
        sys.exit("the seal does not open")
    sys.stdout.write(plain.raw.decode())


if __name__ == "__main__":
    main()
