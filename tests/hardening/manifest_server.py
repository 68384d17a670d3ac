#!/usr/bin/env python3
"""The update server for the load tests: one release manifest over HTTPS on loopback.

    manifest_server.py CERT KEY PORT VERSION COUNT_FILE

Answers GET /downloads/korvo-mac/latest.json with a per-platform manifest of VERSION (an entry for
darwin-x86_64-app; the archive is never fetched) and 404 for any other path. Every manifest request
appends one line to COUNT_FILE. Binds 127.0.0.1 and ::1 with a deep accept queue, so that a thousand
clients connecting at once are taken without the kernel dropping any; prints "ready", serves until
terminated.
"""
import json
import sys
import threading
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from loopback_https import QuietHandler, ready_and_wait, serve, tls_context  # noqa: E402

MANIFEST_PATH = "/downloads/korvo-mac/latest.json"


class Handler(QuietHandler):
    manifest = b""
    count_file = None
    count_lock = threading.Lock()

    def do_GET(self):
        if self.path != MANIFEST_PATH:
            body, status = b"not found", 404
        else:
            body, status = self.manifest, 200
            with self.count_lock, open(self.count_file, "a") as log:
                log.write("manifest\n")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    cert, key, port, version, count_file = sys.argv[1:6]
    base = f"https://localhost:{port}/downloads/korvo-mac"
    Handler.manifest = json.dumps({
        "version": version,
        "notes": "load test release",
        "pub_date": "2026-01-01T00:00:00Z",
        "platforms": {"darwin-x86_64-app": {"url": f"{base}/Korvo.app.tar.gz", "signature": "never fetched"}},
    }).encode()
    Handler.count_file = count_file
    serve(Handler, [port], tls_context(cert, key), queue_size=4096)
    ready_and_wait()


if __name__ == "__main__":
    main()
