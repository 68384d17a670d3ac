#!/usr/bin/env python3
"""Serves one small page for every path over HTTPS on loopback, standing in for the web app.

    lineup_server.py ROOT CERT KEY PORT

ROOT is ignored. Each page load appends its path and query to sessionStorage "visits", so a test can
read back every navigation the window made. Binds 127.0.0.1 and ::1, prints "ready", serves until
terminated. With LINEUP_PRINT_PATHS set, it also prints "GET <path>" for every request, so that a test
can follow a window in another process.
"""
import http.server
import os
import socket
import ssl
import sys
import threading

PAGE = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>Lineup</title>
<script>
window.loadedAt = Date.now();
const visits = JSON.parse(sessionStorage.getItem("visits") || "[]");
visits.push(location.pathname + location.search);
sessionStorage.setItem("visits", JSON.stringify(visits));
</script></head><body><p>Lineup test page</p></body></html>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        if os.environ.get("LINEUP_PRINT_PATHS"):
            print("GET " + self.path, flush=True)
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(PAGE)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, family, tls):
        self.address_family = family
        self.tls = tls
        super().__init__(address, Handler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()

    def get_request(self):
        sock, address = super().get_request()
        return self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address


def main():
    _, cert, key, port = sys.argv[1:5]
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    servers = [Server((host, int(port)), family, tls)
               for host, family in (("127.0.0.1", socket.AF_INET), ("::1", socket.AF_INET6))]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
