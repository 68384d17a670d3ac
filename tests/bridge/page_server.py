#!/usr/bin/env python3
"""Serves the bridge tests' pages on loopback.

    page_server.py ROOT CERT KEY HTTPS_PORT... [--http PORT]

Every HTTPS port is bound on 127.0.0.1 and ::1 (so "localhost" and "127.0.0.1" are two hosts of one
server); --http adds a plain-HTTP port on the same addresses. Prints "ready" once every socket
listens (waiting while another program holds a port), and serves until it is terminated.
"""
import errno
import functools
import socket
import ssl
import sys
import threading
import time


from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from loopback_https import Handler, Server  # noqa: E402


def main():
    args = sys.argv[1:]
    http_ports = []
    if "--http" in args:
        i = args.index("--http")
        http_ports.append(int(args[i + 1]))
        del args[i:i + 2]
    root, cert, key, *https_ports = args
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    handler = functools.partial(Handler, directory=root)
    # Other test programs use these fixed ports too; wait for them to let go rather than fail.
    for _ in range(600):
        servers = []
        try:
            for port, context in [(int(p), tls) for p in https_ports] + [(p, None) for p in http_ports]:
                for host, family in (("127.0.0.1", socket.AF_INET), ("::1", socket.AF_INET6)):
                    servers.append(Server((host, port), family, handler, context))
            break
        except OSError as error:
            if error.errno != errno.EADDRINUSE:
                raise
            for server in servers:
                server.server_close()
            time.sleep(0.2)
    else:
        sys.exit("the ports stayed in use")
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
