#!/usr/bin/python3
"""The fake service over TLS: an HTTP proxy for https that answers CONNECT, speaks TLS with a
certificate for every test host (signed by the scenario's own test authority), and passes the
requests inside on to the fake service as they are."""

import argparse
import os
import socket
import ssl
import sys
import threading


def pipe(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve(client, context, service_port):
    try:
        request = b""
        while b"\r\n\r\n" not in request:
            data = client.recv(4096)
            if not data:
                return client.close()
            request += data
        if not request.startswith(b"CONNECT "):
            client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return client.close()
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        secure = context.wrap_socket(client, server_side=True)
        service = socket.create_connection(("127.0.0.1", service_port))
        threading.Thread(target=pipe, args=(service, secure), daemon=True).start()
        pipe(secure, service)
    except (OSError, ssl.SSLError):
        client.close()


def watch_parent(pid):
    while True:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            os._exit(0)
        threading.Event().wait(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--service-port", type=int, required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--parent", type=int, required=True, help="ends when this process has")
    args = parser.parse_args()
    threading.Thread(target=watch_parent, args=(args.parent,), daemon=True).start()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    with open(args.port_file, "w") as f:
        f.write(str(listener.getsockname()[1]))
    sys.stdout.close()
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, context, args.service_port), daemon=True).start()


if __name__ == "__main__":
    main()
