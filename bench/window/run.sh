#!/usr/bin/env bash
# The window: time from process start to the page's load event, and the resident memory of all its
# processes (UI, web and network processes) once loaded; Korvo against a bare WebKitGTK program loading
# the same page from the same loopback HTTPS server, alternating in one run.
# Then memory while hidden: Korvo with a web-app-sized page (page/app.html), measured visible and again
# 60 s after its window was closed (hidden), in the same run; the page must keep its state and timers.
#   bench/window/run.sh BUILD_DIR [RUNS] [HIDDEN_RUNS]
# Needs a display and a session bus (scripts/bench provides both) and the port of the dev web-app host.
set -euo pipefail
build=${1:?build directory}
runs=${2:-10}
hidden_runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
exec python3 - "$build" "$runs" "$here" "$hidden_runs" <<'PY'
import http.server, os, shutil, signal, socket, ssl, statistics, subprocess, sys, tempfile, threading, time
from urllib.parse import parse_qs, urlparse

build, runs, here, hidden_runs = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
start_page = {"path": "/index.html"}
page_states = {}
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
        if self.path == "/":
            self.path = start_page["path"]
        if self.path.startswith("/state?"):
            query = parse_qs(urlparse(self.path).query)
            page_states[query["id"][0]] = (int(query["ticks"][0]), int(query["items"][0]), time.monotonic())
            self.path = "/loaded"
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

def tree_rss(pid):
    return sum(rss_kib(p) for p in tree(pid)) / 1024

def by_process(pid):
    """Resident MiB by program (the engine's helpers by name)."""
    sizes = {}
    for p in tree(pid):
        try:
            name = open(f"/proc/{p}/comm").read().strip()
        except OSError:
            continue
        sizes[name] = sizes.get(name, 0) + rss_kib(p) / 1024
    return sizes

def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=60, stdout=subprocess.DEVNULL)

def hidden_run():
    """Visible and hidden memory of one Korvo process with the app page; the page's state must survive."""
    home = tempfile.mkdtemp(prefix="korvo-bench-home.")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache")
    page_states.clear()
    loaded.clear()
    process = subprocess.Popen([korvo], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not loaded.wait(60):
            raise SystemExit("bench/window: korvo never loaded the app page")
        time.sleep(10)  # settled: images decoded, the list laid out, the timers running
        visible = tree_rss(process.pid)
        visible_by_process = by_process(process.pid)
        (page_id, ticks_before, _), = [(k, *v[:2]) for k, v in page_states.items()]
        # The window's close button, as the user would press it (the window manager asks the window to
        # close): the window hides and the process runs on.
        subprocess.run(["wmctrl", "-F", "-c", "Korvo"], check=True, timeout=30)
        for _ in range(100):
            still_shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Korvo$"],
                                         capture_output=True, text=True).stdout.strip()
            if not still_shown:
                break
            time.sleep(0.1)
        else:
            raise SystemExit("bench/window: the window did not hide")
        time.sleep(60)
        hidden = tree_rss(process.pid)
        for name, mib in by_process(process.pid).items():
            print(f"bench/window: {name}: visible {visible_by_process.get(name, 0):.1f} MiB, hidden {mib:.1f} MiB",
                  file=sys.stderr)
        timeline = page_states.get(page_id)
        # Opened again: the same page, its state and timers kept through the hidden minute.
        subprocess.run([korvo], env=env, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if len(page_states) != 1 or not timeline or timeline[0] < ticks_before + 50 or timeline[1] != 5000:
            raise SystemExit(f"bench/window: the hidden page lost its state or stopped: {page_states}")
        return visible, hidden
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        time.sleep(0.3)
        shutil.rmtree(home, ignore_errors=True)

# A window manager, as on a desktop: it turns a close request into the window's close event.
window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
for _ in range(200):
    if "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                                     text=True).stdout:
        break
    time.sleep(0.05)
start_page["path"] = "/app.html"
try:
    pairs = [hidden_run() for _ in range(hidden_runs)]
finally:
    window_manager.terminate()
    window_manager.wait()
visible = statistics.median(p[0] for p in pairs)
hidden = statistics.median(p[1] for p in pairs)
print(f"BENCH\twindow: resident memory 60 s hidden (korvo) against visible (baseline), app page, median MiB"
      f"\t{hidden:.1f}\t{visible:.1f}\t{hidden / visible:.3f}\t<= 0.70")
PY
