#!/usr/bin/env python3
"""Serves one small page for every path over HTTPS on loopback, standing in for the web app.

    lineup_server.py ROOT CERT KEY PORT

ROOT is ignored. Each page load appends its path and query to sessionStorage "visits", so a test can
read back every navigation the window made. Binds 127.0.0.1 and ::1, prints "ready", serves until
terminated. With LINEUP_PRINT_PATHS set, it also prints "GET <path>" for every request, so that a test
can follow a window in another process.
"""
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from loopback_https import QuietHandler, ready_and_wait, serve, tls_context  # noqa: E402

PAGE = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>Lineup</title>
<script>
window.loadedAt = Date.now();
const visits = JSON.parse(sessionStorage.getItem("visits") || "[]");
visits.push(location.pathname + location.search);
sessionStorage.setItem("visits", JSON.stringify(visits));
</script></head><body><p>Lineup test page</p></body></html>
"""


class Handler(QuietHandler):
    def do_GET(self):
        if os.environ.get("LINEUP_PRINT_PATHS"):
            print("GET " + self.path, flush=True)
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(PAGE)


def main():
    _, cert, key, port = sys.argv[1:5]
    serve(Handler, [port], tls_context(cert, key))
    ready_and_wait()


if __name__ == "__main__":
    main()
