#!/usr/bin/env python3
"""Serves test pages over HTTPS on loopback.

    https_server.py ROOT CERT KEY PORT

Binds 127.0.0.1 and ::1, prints "ready" once both listen, and serves until terminated.
"""
import functools
import socket
import ssl
import sys
import threading
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from loopback_https import Handler, Server  # noqa: E402


class AppPages(Handler):
    """The pages, and downloads the way servers offer them."""

    def do_GET(self):
        if self.path == "/download/attachment":
            body = b"a,b\n1,2\n"
            self.send_response(200)
            self.send_header("Content-Type", "text/csv")
            self.send_header("Content-Disposition", 'attachment; filename="report.csv"')
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if self.path == "/download/truncated":
            # Promises more than it sends, then drops the connection: the transfer fails half-way.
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
        super().do_GET()


def main():
    root, cert, key, port = sys.argv[1:5]
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    handler = functools.partial(AppPages, directory=root)
    servers = [Server((host, int(port)), family, handler, tls)
               for host, family in (("127.0.0.1", socket.AF_INET), ("::1", socket.AF_INET6))]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
