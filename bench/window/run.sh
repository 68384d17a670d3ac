#!/usr/bin/env bash
# The window: time from process start to the page's load event, and the resident memory of all its
# processes (UI, web and network processes) once loaded; Korvo against a bare WebKitGTK program loading
# the same page from the same loopback HTTPS server, alternating in one run.
#   bench/window/run.sh BUILD_DIR [RUNS]
# Needs a display and a session bus (scripts/bench provides both) and the port of the dev web-app host.
set -euo pipefail
build=${1:?build directory}
runs=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
exec python3 - "$build" "$runs" "$here" <<'PY'
import http.server, os, signal, socket, ssl, statistics, subprocess, sys, threading, time

build, runs, here = sys.argv[1], int(sys.argv[2]), sys.argv[3]
korvo = os.path.join(build, "Korvo.app/Contents/MacOS/korvo")
bare = os.path.join(build, "bench/window/bare_webview")
secrets = os.path.join(build, "dev-secrets")
loaded = threading.Event()

class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=os.path.join(here, "page"), **kwargs)
    def log_message(self, *args):
        pass
    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()
    def do_GET(self):
        if self.path == "/loaded":
            loaded.set()
            self.send_response(204)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()

class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
tls.load_cert_chain(os.path.join(secrets, "server.crt"), os.path.join(secrets, "server.key"))
servers = []
for host, family in (("127.0.0.1", socket.AF_INET), ("::1", socket.AF_INET6)):
    Server.address_family = family
    server = Server((host, 8443), Handler)
    server.socket = tls.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    servers.append(server)

def tree(pid):
    pids, frontier = [pid], [pid]
    while frontier:
        parent = frontier.pop()
        try:
            children = open(f"/proc/{parent}/task/{parent}/children").read().split()
        except OSError:
            children = []
        for child in map(int, children):
            pids.append(child)
            frontier.append(child)
    return pids

def rss_kib(pid):
    try:
        for line in open(f"/proc/{pid}/status"):
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0

def one_run(args):
    loaded.clear()
    start = time.monotonic()
    process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not loaded.wait(60):
        process.kill()
        raise SystemExit(f"bench/window: {args[0]} never loaded the page")
    elapsed = (time.monotonic() - start) * 1000
    time.sleep(1.0)  # the processes settle after the load
    memory = sum(rss_kib(pid) for pid in tree(process.pid)) / 1024
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    time.sleep(0.3)  # the engine's helper processes end with their parent
    return elapsed, memory

results = {"korvo": [], "bare": []}
commands = {"korvo": [korvo], "bare": [bare, "https://localhost:8443/"]}
one_run(commands["korvo"]); one_run(commands["bare"])  # warm-up: caches and the page server
for _ in range(runs):
    for name in ("korvo", "bare"):
        results[name].append(one_run(commands[name]))

def median(name, index):
    return statistics.median(r[index] for r in results[name])

for label, index, unit in (("window: process start to page load event, median ms", 0, "ms"),
                           ("window: resident memory of all processes after load, median MiB", 1, "MiB")):
    k, b = median("korvo", index), median("bare", index)
    print(f"BENCH\t{label}\t{k:.1f}\t{b:.1f}\t{k / b:.3f}\t<= 1.10")
PY
