#!/usr/bin/env bash
# The window: time from process start to the page's load event and to its first paint, and the resident
# memory of all its processes (UI, web and network processes) once loaded; Korvo against a bare WebKitGTK
# program loading the same page from the same loopback HTTPS server, alternating in one run. The bare
# program runs twice per round: trusting the server's certificate with every check on (the goal rows),
# and ignoring certificate errors (rows marked so).
# Then memory while hidden: Korvo with a web-app-sized page (page/app.html), measured visible and again
# 60 s after its window was closed (hidden), in the same run; the page must keep its state and timers.
#   bench/window/run.sh BUILD_DIR [RUNS] [HIDDEN_RUNS]   (0 runs skips that part)
# Needs a display and a session bus (scripts/bench provides both) and the port of the dev web-app host.
# README.md beside this script says which memory figure counts and where the memory is.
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
painted = threading.Event()
first_paint = {"at": 0.0}  # wall-clock seconds of the page's first contentful paint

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
            page_states[query["id"][0]] = {key: int(query[key][0]) for key in ("ticks", "items", "rows", "scroll")}
            self.path = "/loaded"
        if self.path.startswith("/painted?"):
            first_paint["at"] = float(parse_qs(urlparse(self.path).query)["at"][0]) / 1000
            painted.set()
            self.path = "/loaded"
        elif self.path == "/loaded":
            loaded.set()
        if self.path == "/loaded":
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
    painted.clear()
    start, start_wall = time.monotonic(), time.time()
    process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not loaded.wait(60):
        process.kill()
        raise SystemExit(f"bench/window: {args[0]} never loaded the page")
    elapsed = (time.monotonic() - start) * 1000
    # The page reports its first paint once the engine has timed it, which may be after the load event.
    if not painted.wait(30):
        process.kill()
        raise SystemExit(f"bench/window: {args[0]} never painted the page")
    first_paint_ms = (first_paint["at"] - start_wall) * 1000
    time.sleep(1.0)  # the processes settle after the load
    memory = sum(rss_kib(pid) for pid in tree(process.pid)) / 1024
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    time.sleep(0.3)  # the engine's helper processes end with their parent
    return elapsed, memory, first_paint_ms

def start_up_runs():
    # Two baselines: the goal rows use the bare program that keeps every certificate check and trusts the
    # server's certificate for its host, as Korvo does (see bare_webview.cpp); the last rows show the same
    # figures against the bare program with certificate errors ignored, which Korvo must never do.
    commands = {"korvo": [korvo], "bare": [bare, "https://localhost:8443/", os.path.join(secrets, "server.crt")],
                "unchecked": [bare, "https://localhost:8443/"]}
    results = {name: [] for name in commands}
    for name, command in commands.items():  # warm-up: caches and the page server
        one_run(command)
    for _ in range(runs):
        for name, command in commands.items():
            results[name].append(one_run(command))
    median = lambda name, index: statistics.median(r[index] for r in results[name])
    rows = (("window: process start to page load event, median ms", 0, "<= 1.00"),
            ("window: process start to the page's first paint, median ms", 2, "<= 1.00"),
            ("window: resident memory of all processes after load, median MiB", 1, "<= 1.10"))
    for baseline, suffix in (("bare", ""), ("unchecked", ", bare program ignoring certificate errors")):
        for label, index, goal in rows:
            k, b = median("korvo", index), median(baseline, index)
            print(f"BENCH\t{label}{suffix}\t{k:.1f}\t{b:.1f}\t{k / b:.3f}\t{goal if not suffix else '-'}")
    sys.stdout.flush()

if runs > 0:  # RUNS=0 measures only the hidden memory
    start_up_runs()

# Resident memory of one process, from /proc/PID/smaps_rollup, in KiB:
#   Rss        every page the process has resident, shared ones included;
#   Pss        each resident page divided by the number of processes that map it;
#   Private    resident pages mapped by this process only (Private_Clean + Private_Dirty);
#   Anonymous  resident pages backed by no file (heaps, the engine's allocators, JIT code).
# Summed over the processes of one app, Rss counts every shared library (the engine's in all three
# processes, GTK, GLib...) once per process; Pss counts each page once, so the sum of Pss is the
# resident memory the app really holds. It is the figure the hidden-memory goal is judged on. A shared
# page is divided among every process of the machine that maps it, so other programs using the same
# libraries move it by a few MiB; the sum of Private, which no other process touches, is printed too.
FIGURES = ("Rss", "Pss", "Private", "Anonymous")

def rollup(pid):
    sizes = dict.fromkeys(FIGURES, 0)
    try:
        for line in open(f"/proc/{pid}/smaps_rollup"):
            key, _, rest = line.partition(":")
            fields = rest.split()
            if not fields or not fields[0].isdigit():
                continue
            key = "Private" if key in ("Private_Clean", "Private_Dirty") else key
            if key in sizes:
                sizes[key] += int(fields[0])
    except OSError:
        pass
    return sizes

# Where a process's Pss lies, by kind of mapping: the drawing buffers the engine shares between its
# processes (memfd, /dev/shm), anonymous memory, the engine's libraries, other libraries, other files.
def mapping_kind(name):
    if not name:
        return "anonymous"
    if name.startswith("[heap]"):
        return "anonymous"
    if name.startswith("[stack") or name.startswith("[anon"):
        return "anonymous"
    if name.startswith("["):
        return "kernel"
    if name.startswith("/memfd:") or name.startswith("/dev/shm/") or "(deleted)" in name:
        return "shared buffers"
    if "webkit" in name or "javascriptcore" in name:
        return "engine libraries"
    if ".so" in name:
        return "other libraries"
    return "other files"

def pss_by_kind(pid):
    kinds, kind = {}, None
    try:
        for line in open(f"/proc/{pid}/smaps"):
            first = line.split(None, 1)
            if "-" in first[0] and not first[0].endswith(":"):
                parts = line.split(None, 5)
                kind = mapping_kind(parts[5].strip() if len(parts) > 5 else "")
            elif first[0] == "Pss:":
                kinds[kind] = kinds.get(kind, 0) + int(first[1].split()[0])
    except OSError:
        pass
    return kinds

def process_name(pid):
    try:
        name = open(f"/proc/{pid}/comm").read().strip()
    except OSError:
        return None
    return "UI process" if pid == ui_pid[0] else name

ui_pid = [0]

def snapshot(pid):
    """Every figure and the Pss by kind, per program of the app's process tree (helpers by name)."""
    ui_pid[0] = pid
    programs = {}
    for p in tree(pid):
        name = process_name(p)
        if name is None:
            continue
        figures, kinds = rollup(p), pss_by_kind(p)
        entry = programs.setdefault(name, {"figures": dict.fromkeys(FIGURES, 0), "kinds": {}})
        for key, kib in figures.items():
            entry["figures"][key] += kib
        for key, kib in kinds.items():
            entry["kinds"][key] = entry["kinds"].get(key, 0) + kib
    return programs

def total(programs, figure):
    return sum(entry["figures"][figure] for entry in programs.values()) / 1024

def report(visible, hidden):
    mib = lambda kib: f"{kib / 1024:7.1f}"
    print("bench/window: memory by process, MiB, visible -> 60 s hidden")
    print(f"  {'process':<22}" + "".join(f"{figure:>20}" for figure in FIGURES))
    for name in sorted(set(visible) | set(hidden)):
        row = f"  {name:<22}"
        for figure in FIGURES:
            before = visible.get(name, {"figures": {}})["figures"].get(figure, 0)
            after = hidden.get(name, {"figures": {}})["figures"].get(figure, 0)
            row += f"  {mib(before)} -> {mib(after)}"
        print(row)
    row = f"  {'all processes':<22}"
    for figure in FIGURES:
        row += f"  {total(visible, figure):7.1f} -> {total(hidden, figure):7.1f}"
    print(row)
    print("bench/window: Pss by kind of mapping, MiB, visible -> 60 s hidden")
    for name in sorted(set(visible) | set(hidden)):
        kinds = sorted(set(visible.get(name, {"kinds": {}})["kinds"]) | set(hidden.get(name, {"kinds": {}})["kinds"]))
        parts = []
        for kind in kinds:
            before = visible.get(name, {"kinds": {}})["kinds"].get(kind, 0)
            after = hidden.get(name, {"kinds": {}})["kinds"].get(kind, 0)
            parts.append(f"{kind} {before / 1024:.1f} -> {after / 1024:.1f}")
        print(f"  {name}: " + "; ".join(parts))
    sys.stdout.flush()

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
        visible = snapshot(process.pid)
        (page_id, before), = page_states.items()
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
        hidden = snapshot(process.pid)
        report(visible, hidden)
        while_hidden = dict(page_states.get(page_id, {}))
        # Opened again: the same page, its script state, document, scroll position and timers kept
        # through the hidden minute and after.
        subprocess.run([korvo], env=env, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(5)
        shown_again = page_states.get(page_id, {})
        kept = lambda state: (state.get("items") == 5000 and state.get("rows") == 5000 and
                              state.get("scroll") == before["scroll"] and before["scroll"] > 0)
        if (len(page_states) != 1 or not kept(while_hidden) or not kept(shown_again) or
                while_hidden["ticks"] < before["ticks"] + 50 or shown_again["ticks"] < while_hidden["ticks"] + 2):
            raise SystemExit(f"bench/window: the hidden page lost its state or stopped: {before} -> "
                             f"{while_hidden} -> {shown_again}")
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

if hidden_runs == 0:  # HIDDEN_RUNS=0 measures only the start-up
    sys.exit(0)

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
for figure, goal in (("Pss", "<= 0.70"), ("Private", "-"), ("Rss", "-")):
    visible = statistics.median(total(p[0], figure) for p in pairs)
    hidden = statistics.median(total(p[1], figure) for p in pairs)
    print(f"BENCH\twindow: {figure} of all processes 60 s hidden (korvo) against visible (baseline), app page,"
          f" median MiB\t{hidden:.1f}\t{visible:.1f}\t{hidden / visible:.3f}\t{goal}")
PY
