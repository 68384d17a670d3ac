#!/usr/bin/env python3
"""A small HTTPS file server for the demo: the demo web app and the update server.

    serve.py --root DIR --port PORT --cert FILE --key FILE [--host localhost] [--spa] [--verbose]

Serves the files under DIR over HTTPS, on loopback addresses only: the host name is resolved and
every address it gives is bound (for "localhost" that is 127.0.0.1 and ::1, so clients reach it
whichever they try first); a host that resolves to anything else is refused.

--spa      a page address with no file behind it (/today, /tasks/42) gets DIR/index.html, so the
           web app's own routes load; addresses that look like files (a dot in the last part) still
           get 404
--port 0   picks a free port; the port is in the first line printed
--no-content-until PATH
           while the file at the address PATH (for example /downloads/korvo-mac/latest.json) does
           not exist yet, that address answers 204 No Content: how an update server says "nothing
           newer" before its release has been published

Prints one line once it listens ("serving DIR on https://HOST:PORT/"), nothing per request unless
--verbose, and stops cleanly on Ctrl-C or SIGTERM. Directory listings are never shown; responses are
not cached, so edited pages and a new release manifest are seen at once.
"""
import argparse
import functools
import http.server
import ipaddress
import os
import signal
import socket
import ssl
import sys
import threading


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".html": "text/html; charset=utf-8",
        ".js": "text/javascript; charset=utf-8",
        ".mjs": "text/javascript; charset=utf-8",
        ".css": "text/css; charset=utf-8",
        ".json": "application/json",
        ".svg": "image/svg+xml",
        ".gz": "application/gzip",
        ".sig": "text/plain; charset=utf-8",
    }

    def version_string(self):
        return "korvo-demo-serve"

    def __init__(self, *args, spa, verbose, no_content_until, **kwargs):
        self.spa = spa
        self.verbose = verbose
        self.no_content_until = no_content_until
        super().__init__(*args, **kwargs)

    def send_head(self):
        address = self.path.split("?", 1)[0].split("#", 1)[0]
        if self.no_content_until and address == self.no_content_until and \
                not os.path.isfile(self.translate_path(address)):
            self.send_response(204)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        return super().send_head()

    def translate_path(self, path):
        local = super().translate_path(path)
        if self.spa and not os.path.exists(local):
            last = path.split("?", 1)[0].split("#", 1)[0].rstrip("/").rsplit("/", 1)[-1]
            if "." not in last:
                return os.path.join(self.directory, "index.html")
        return local

    def list_directory(self, path):
        self.send_error(404, "Not found")
        return None

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        super().end_headers()

    def log_message(self, format, *args):
        if self.verbose:
            sys.stderr.write("%s %s\n" % (self.address_string(), format % args))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, family, handler, tls):
        self.address_family = family
        self.tls = tls
        super().__init__(address, handler)

    def get_request(self):
        conn, addr = self.socket.accept()
        # The handshake runs in the request's own thread (on first read), so a client that stalls it
        # cannot hold up the accept loop.
        return self.tls.wrap_socket(conn, server_side=True, do_handshake_on_connect=False), addr

    def handle_error(self, request, client_address):
        # Clients that reject the certificate or hang up mid-request are routine; stay quiet.
        error = sys.exc_info()[1]
        if isinstance(error, (ssl.SSLError, ConnectionError, TimeoutError)):
            return
        super().handle_error(request, client_address)


def loopback_addresses(host, port):
    """The addresses `host` resolves to, in resolver order; fails unless every one is loopback."""
    found = []
    for family, _, _, _, sockaddr in socket.getaddrinfo(host, port, type=socket.SOCK_STREAM):
        if family not in (socket.AF_INET, socket.AF_INET6):
            continue
        address = sockaddr[0]
        if not ipaddress.ip_address(address.split("%", 1)[0]).is_loopback:
            raise SystemExit(f"serve.py: {host} resolves to {address}, which is not a loopback address")
        if (family, address) not in found:
            found.append((family, address))
    if not found:
        raise SystemExit(f"serve.py: {host} resolves to no address")
    return found


def main():
    parser = argparse.ArgumentParser(description="Serve a directory over HTTPS on loopback.")
    parser.add_argument("--root", required=True, help="directory to serve")
    parser.add_argument("--host", default="localhost", help="loopback host name or address (default: localhost)")
    parser.add_argument("--port", type=int, required=True, help="port, or 0 for a free one")
    parser.add_argument("--cert", required=True, help="PEM certificate (chain) for the host")
    parser.add_argument("--key", required=True, help="PEM private key")
    parser.add_argument("--spa", action="store_true", help="serve index.html for page addresses without a file")
    parser.add_argument("--verbose", action="store_true", help="log every request to stderr")
    parser.add_argument("--no-content-until", metavar="PATH",
                        help="answer 204 at this address until a file is there")
    args = parser.parse_args()

    root = os.path.realpath(args.root)
    if not os.path.isdir(root):
        raise SystemExit(f"serve.py: {args.root} is not a directory")
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.minimum_version = ssl.TLSVersion.TLSv1_2
    try:
        tls.load_cert_chain(args.cert, args.key)
    except (OSError, ssl.SSLError) as error:
        raise SystemExit(f"serve.py: cannot load {args.cert} / {args.key}: {error}")
    handler = functools.partial(Handler, directory=root, spa=args.spa, verbose=args.verbose,
                                no_content_until=args.no_content_until)

    servers, port = [], args.port
    for family, address in loopback_addresses(args.host, args.port):
        try:
            servers.append(Server((address, port), family, handler, tls))
        except OSError as error:
            # One family may be missing on this machine (no IPv6 loopback); the others still serve.
            print(f"serve.py: cannot listen on {address} port {port}: {error}", file=sys.stderr)
            continue
        port = servers[-1].server_address[1]
    if not servers:
        raise SystemExit(1)

    stop = threading.Event()
    for signum in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, lambda *_: stop.set())
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers]
    for thread in threads:
        thread.start()
    bound = ", ".join(s.server_address[0] for s in servers)
    shown_host = f"[{args.host}]" if ":" in args.host else args.host
    print(f"serving {root} on https://{shown_host}:{port}/ ({bound})", flush=True)
    stop.wait()
    for server in servers:
        server.shutdown()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
