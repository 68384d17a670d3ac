#!/usr/bin/env python3
"""A small HTTPS update server for the updater's tests.

Usage: update_server.py ROOT CERT KEY

Serves files under ROOT on 127.0.0.1 at an ephemeral port, which it prints as the first line of
stdout once it listens. ROOT/routes.json, read afresh on every request, can override a path:
  {"/path": {"status": 204, "file": "name-under-root", "body": "text", "headers": {"K": "V"},
             "drop_after": 1000}}
"drop_after" sends only that many body bytes of a longer announced body and then closes the
connection. Every request is appended as one JSON line to ROOT/requests.log (path and headers).
"""
import http.server
import json
import os
import ssl
import sys
import threading


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        root = self.server.root
        with open(os.path.join(root, "requests.log"), "a") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")
        routes = {}
        try:
            with open(os.path.join(root, "routes.json")) as f:
                routes = json.load(f)
        except FileNotFoundError:
            pass
        route = routes.get(self.path)
        status, headers, body, drop_after = 200, {}, None, None
        if route is not None:
            status = route.get("status", 200)
            headers = route.get("headers", {})
            drop_after = route.get("drop_after")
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
        if drop_after is not None:
            self.wfile.write(body[:drop_after])
            self.wfile.flush()
            self.close_connection = True
            return
        # Large bodies go out in slices so that the client sees many chunks.
        view = memoryview(body)
        for start in range(0, len(view), 1 << 20):
            self.wfile.write(view[start:start + (1 << 20)])


def main():
    root, cert, key = os.path.realpath(sys.argv[1]), sys.argv[2], sys.argv[3]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = root
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    # The test that started the server holds our stdin open; when it is gone, so are we.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
