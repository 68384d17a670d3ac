"""The loopback transport every test server shares: HTTPS (or plain HTTP) on 127.0.0.1 and ::1, one
address family per socket, TLS negotiated in each request's own thread (a client that stalls in the
handshake holds up nobody else), no request log. A test server keeps only its routes and misbehaviours:

    servers = serve(MyHandler, [8443], tls_context(cert, key))
    ready_and_wait()          # prints "ready" and serves until the process is terminated

Only loopback addresses can be bound here.
"""
import errno
import http.server
import socket
import ssl
import sys
import threading
import time

BOTH_FAMILIES = (("127.0.0.1", socket.AF_INET), ("::1", socket.AF_INET6))
IPV4_ONLY = BOTH_FAMILIES[:1]


class QuietHandler(http.server.BaseHTTPRequestHandler):
    """A handler that writes its own answers, persistent connections, no request log."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass


class Handler(http.server.SimpleHTTPRequestHandler):
    """Static files under the handler's directory, never cached."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, family, handler, tls, queue_size=None):
        self.address_family = family
        self.tls = tls
        if queue_size:
            self.request_queue_size = queue_size
        super().__init__(address, handler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()

    def get_request(self):
        sock, address = super().get_request()
        if self.tls:
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address

    def handle_error(self, request, client_address):
        # Clients that refuse our certificate or hang up mid-answer are what several tests do on
        # purpose; those are ignored, anything else is reported as usual.
        if isinstance(sys.exc_info()[1], (ssl.SSLError, ConnectionError)):
            return
        super().handle_error(request, client_address)


def tls_context(cert, key):
    """The server side of TLS with `cert` and `key`; None (plain HTTP) when `cert` is "-" or None."""
    if cert in (None, "-"):
        return None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def serve(handler, ports, tls=None, hosts=BOTH_FAMILIES, wait_for_ports=0, queue_size=None):
    """Binds `handler` on every port of `ports` at each of `hosts` and serves them from background
    threads. Port 0 takes a free port (with one host only; read it from server_address). A port that
    another program still holds is waited for up to `wait_for_ports` seconds (fixed test ports are
    shared by test programs that run one after another). Returns the servers, for stop()."""
    for host, _ in hosts:
        if host not in ("127.0.0.1", "::1"):
            raise ValueError(f"test servers bind loopback only, not {host}")
    if 0 in ports and len(hosts) * len(ports) > 1:
        raise ValueError("a free port (0) can be taken for one address only")
    deadline = time.monotonic() + wait_for_ports
    while True:
        servers = []
        try:
            for port in ports:
                for host, family in hosts:
                    servers.append(Server((host, int(port)), family, handler, tls, queue_size))
            break
        except OSError as error:
            for server in servers:
                server.server_close()
            if error.errno != errno.EADDRINUSE or time.monotonic() >= deadline:
                raise
            time.sleep(0.2)
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    return servers


def stop(servers):
    """Stops servers that serve() started and lets go of their ports."""
    for server in servers:
        server.shutdown()
        server.server_close()


def ready_and_wait():
    """Tells the test that started this server that it listens, then serves until terminated."""
    print("ready", flush=True)
    threading.Event().wait()
