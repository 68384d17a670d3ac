#!/usr/bin/env python3
"""A small HTTPS update server for the updater's tests.

Usage: update_server.py ROOT CERT KEY

Serves files under ROOT on 127.0.0.1 at an ephemeral port, which it prints as the first line of
stdout once it listens. ROOT/routes.json, read afresh on every request, can override a path:
  {"/path": {"status": 204, "file": "name-under-root", "body": "text", "headers": {"K": "V"},
             "drop_after": 1000}}
"drop_after" sends only that many body bytes of a longer announced body and then closes the
connection. A misbehaving server on purpose:
  "stall": "before_headers" | N   goes silent before the status line, or after the headers and N body
                                  bytes, for "stall_seconds" (default 600), then closes
  "endless_headers": true         sends header lines until the client hangs up
  "pace": [N, S]                  sends the body N bytes at a time, S seconds apart
  "generate": {"size": N, "fill": "x", "announce": true}
                                  a body of N bytes of "fill", made while it is sent; without
                                  "announce" it has no Content-Length and ends when the connection does
With CERT given as "-" the server speaks plain HTTP. Every request is appended as one JSON line to ROOT/requests.log (path and headers).
"""
import itertools
import json
import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from loopback_https import IPV4_ONLY, QuietHandler, serve, tls_context  # noqa: E402


class Handler(QuietHandler):
    root = None

    def do_GET(self):
        root = self.root
        with open(os.path.join(root, "requests.log"), "a") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")
        routes = {}
        try:
            with open(os.path.join(root, "routes.json")) as f:
                routes = json.load(f)
        except FileNotFoundError:
            pass
        route = routes.get(self.path)
        status, headers, body, drop_after, stall, generate, pace = 200, {}, None, None, None, None, None
        if route is not None:
            status = route.get("status", 200)
            headers = route.get("headers", {})
            drop_after = route.get("drop_after")
            stall = route.get("stall")
            generate = route.get("generate")
            stall_seconds = route.get("stall_seconds", 600)
            pace = route.get("pace")
            if "file" in route:
                with open(os.path.join(root, route["file"]), "rb") as f:
                    body = f.read()
            elif "body" in route:
                body = route["body"].encode()
        else:
            path = os.path.normpath(os.path.join(root, self.path.split("?")[0].lstrip("/")))
            if not path.startswith(root) or not os.path.isfile(path):
                status, body = 404, b"not found"
            else:
                with open(path, "rb") as f:
                    body = f.read()
        if route is not None and route.get("endless_headers"):
            self.send_response(200)
            self.flush_headers()
            try:
                for n in itertools.count():
                    self.wfile.write(b"X-Filler-%d: %s\r\n" % (n, b"x" * 64))
            except OSError:
                pass
            self.close_connection = True
            return
        if stall == "before_headers":
            time.sleep(stall_seconds)
            self.close_connection = True
            return
        if generate is not None:
            self.send_generated(status, headers, generate)
            return
        self.send_response(status)
        for key, value in headers.items():
            self.send_header(key, value)
        if status == 204 or status == 304:
            self.end_headers()
            return
        body = body or b""
        if "Content-Length" not in headers:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if isinstance(stall, int):
            self.wfile.write(body[:stall])
            self.wfile.flush()
            time.sleep(stall_seconds)
            self.close_connection = True
            return
        if pace is not None:
            try:
                for start in range(0, len(body), pace[0]):
                    self.wfile.write(body[start:start + pace[0]])
                    self.wfile.flush()
                    time.sleep(pace[1])
            except OSError:
                self.close_connection = True  # the client gave up on a body this slow
            return
        if drop_after is not None:
            self.wfile.write(body[:drop_after])
            self.wfile.flush()
            self.close_connection = True
            return
        # Large bodies go out in slices so that the client sees many chunks.
        view = memoryview(body)
        try:
            for start in range(0, len(view), 1 << 20):
                self.wfile.write(view[start:start + (1 << 20)])
        except OSError:
            self.close_connection = True  # the client hung up, as it does on a body it refuses

    def send_generated(self, status, headers, generate):
        size, fill = generate["size"], generate.get("fill", " ").encode()
        self.send_response(status)
        for key, value in headers.items():
            self.send_header(key, value)
        if generate.get("announce", True):
            self.send_header("Content-Length", str(size))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        piece = (fill * (65536 // len(fill) + 1))[:65536]
        sent = 0
        try:
            while sent < size:
                part = piece[:min(len(piece), size - sent)]
                self.wfile.write(part)
                sent += len(part)
        except OSError:
            pass  # the client hung up, as it should when the body is too large


def main():
    Handler.root = os.path.realpath(sys.argv[1])
    cert, key = sys.argv[2], sys.argv[3]
    [server] = serve(Handler, [0], tls_context(cert, key), hosts=IPV4_ONLY)
    print(server.server_address[1], flush=True)
    # The test that started the server holds our stdin open; when it is gone, so are we.
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
