#!/usr/bin/env python3
"""The update server for the load tests: one release manifest over HTTPS on loopback.

    manifest_server.py CERT KEY PORT VERSION COUNT_FILE

Answers GET /downloads/korvo-mac/latest.json with a per-platform manifest of VERSION (an entry for
darwin-x86_64-app; the archive is never fetched) and 404 for any other path. Every manifest request
appends one line to COUNT_FILE. Binds 127.0.0.1 and ::1 with a deep accept queue, so that a thousand
clients connecting at once are taken without the kernel dropping any; prints "ready", serves until
terminated.
"""
import http.server
import json
import socket
import ssl
import sys
import threading

MANIFEST_PATH = "/downloads/korvo-mac/latest.json"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path != MANIFEST_PATH:
            body, status = b"not found", 404
        else:
            body, status = self.server.manifest, 200
            with self.server.count_lock, open(self.server.count_file, "a") as log:
                log.write("manifest\n")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 4096

    def __init__(self, address, family, tls, manifest, count_file, count_lock):
        self.address_family = family
        self.tls = tls
        self.manifest = manifest
        self.count_file = count_file
        self.count_lock = count_lock
        super().__init__(address, Handler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()

    def get_request(self):
        sock, address = super().get_request()
        return self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address


def main():
    cert, key, port, version, count_file = sys.argv[1:6]
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    base = f"https://localhost:{port}/downloads/korvo-mac"
    manifest = json.dumps({
        "version": version,
        "notes": "load test release",
        "pub_date": "2026-01-01T00:00:00Z",
        "platforms": {"darwin-x86_64-app": {"url": f"{base}/Korvo.app.tar.gz", "signature": "never fetched"}},
    }).encode()
    lock = threading.Lock()
    servers = [Server((host, int(port)), family, tls, manifest, count_file, lock)
               for host, family in (("127.0.0.1", socket.AF_INET), ("::1", socket.AF_INET6))]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
