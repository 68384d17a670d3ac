#!/usr/bin/env python3
"""Serves test pages over HTTPS on loopback: the one page server of the shell, bridge and app tests.

    page_server.py ROOT CERT KEY HTTPS_PORT... [--http PORT]

Besides the files under ROOT:
  /slow/NAME?ms=N       a page whose headers come at once and whose body only after N ms (the next
                        document commits and then keeps its predecessor waiting)
  /cached/FILE          FILE, cacheable (the back-forward cache keeps only such pages)
  /sandboxed/FILE       FILE with the header "Content-Security-Policy: sandbox allow-scripts"
  /redirect?to=URL      a 302 to URL
  /download/attachment  a small CSV offered as an attachment ("report.csv")
  /download/truncated   an attachment that promises more than it sends, then drops the connection

Every HTTPS port is bound on 127.0.0.1 and ::1 (so "localhost" and "127.0.0.1" are two hosts of one
server); --http adds a plain-HTTP port on the same addresses. Prints "ready" once every socket
listens (waiting while another program holds a port), and serves until it is terminated.
"""
import http.server
import functools
import socket
import sys
import time


from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from loopback_https import Handler, ready_and_wait, serve, tls_context  # noqa: E402
from urllib.parse import parse_qs, urlsplit  # noqa: E402


class PageHandler(Handler):
    def end_headers(self):
        if not getattr(self, "cacheable", False):
            self.send_header("Cache-Control", "no-store")
        for name, value in getattr(self, "extra_headers", []):
            self.send_header(name, value)
        http.server.SimpleHTTPRequestHandler.end_headers(self)

    def do_GET(self):
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        if url.path.startswith("/slow/"):
            body = b"<!doctype html><title>slow</title><script src='/harness.js'></script>" \
                   b"<script>report('slow arrived', location.href); top.postMessage({arrived: true}, '*')</script>"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.flush()
            time.sleep(int(query.get("ms", ["1000"])[0]) / 1000)
            self.wfile.write(body)
            return
        if url.path == "/download/attachment":
            body = b"a,b\n1,2\n"
            self.send_response(200)
            self.send_header("Content-Type", "text/csv")
            self.send_header("Content-Disposition", 'attachment; filename="report.csv"')
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if url.path == "/download/truncated":
            # The transfer fails half-way.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", 'attachment; filename="broken.bin"')
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.wfile.write(b"x" * 4096)
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if url.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", query["to"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if url.path.startswith("/cached/"):
            self.cacheable = True
            self.path = self.path[len("/cached"):]
        elif url.path.startswith("/sandboxed/"):
            self.extra_headers = [("Content-Security-Policy", "sandbox allow-scripts")]
            self.path = self.path[len("/sandboxed"):]
        super().do_GET()


def main():
    args = sys.argv[1:]
    http_ports = []
    if "--http" in args:
        i = args.index("--http")
        http_ports.append(int(args[i + 1]))
        del args[i:i + 2]
    root, cert, key, *https_ports = args
    handler = functools.partial(PageHandler, directory=root)
    # Other test programs use these fixed ports too; wait for them to let go rather than fail.
    try:
        serve(handler, https_ports, tls_context(cert, key), wait_for_ports=120)
        if http_ports:
            serve(handler, http_ports, None, wait_for_ports=120)
    except OSError as error:
        sys.exit(f"the ports stayed in use: {error}")
    ready_and_wait()


if __name__ == "__main__":
    main()
