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


def main():
    root, cert, key, port = sys.argv[1:5]
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    handler = functools.partial(Handler, directory=root)
    servers = [Server((host, int(port)), family, handler, tls)
               for host, family in (("127.0.0.1", socket.AF_INET), ("::1", socket.AF_INET6))]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
