#!/usr/bin/env python3
"""The built bundle started as a user starts it, against real pages over loopback HTTPS, one case per run:

    desktop_test.py BUILD_DIR CASE

Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS (scripts/test provides both) and root for the cases that put
a private mount namespace around the program. Each case gets its own home and XDG directories.
"""
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

BUILD = Path(sys.argv[1]).resolve()
KORVO = BUILD / "Korvo.app/Contents/MacOS/korvo"
SECRETS = BUILD / "dev-secrets"
PAGES = Path(__file__).resolve().parent / "pages"
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import loopback_https  # noqa: E402
ORIGIN = "https://localhost:8443"


def check(condition, message):
    if not condition:
        raise AssertionError(message)


class Site:
    """The web app on localhost:8443: tests/app/pages plus endpoints the pages report to. Every request's
    path and Cookie header are kept; reports posted to /report arrive on `reports`."""

    def __init__(self):
        self.requests = []
        self.reports = queue.Queue()
        self.routes = {}  # path -> (status, headers, body)
        self.servers = []

    def start(self):
        site = self

        class Handler(loopback_https.Handler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=str(PAGES), **kwargs)

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                site.requests.append((self.path, self.headers.get("Cookie", "")))
                if self.path == "/report":
                    site.reports.put(json.loads(body))
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def do_GET(self):
                site.requests.append((self.path, self.headers.get("Cookie", "")))
                route = site.routes.get(self.path.split("?")[0])
                if callable(route):
                    route = route(self.path)
                if route:
                    status, headers, body = route
                    self.send_response(status)
                    for name, value in headers:
                        self.send_header(name, value)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
                super().do_GET()

        tls = loopback_https.tls_context(SECRETS / "server.crt", SECRETS / "server.key")
        self.servers = loopback_https.serve(Handler, [8443], tls)
        return self

    def serve(self, path, page, headers=()):
        """Serves tests/app/pages/`page` at `path` (the web app's start address is "/")."""
        body = (PAGES / page).read_bytes()
        self.routes[path] = (200, [("Content-Type", "text/html; charset=utf-8"), *headers], body)

    def stop(self):
        loopback_https.stop(self.servers)
        self.servers = []

    def report(self, kind, timeout=60):
        """The next report of `kind`; earlier reports of other kinds are dropped."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            check(left > 0, f"no report {kind!r} within {timeout} s")
            try:
                report = self.reports.get(timeout=left)
            except queue.Empty:
                continue
            if report.get("kind") == kind:
                return report


class Run:
    """A private home for one case: HOME and the XDG directories under one temporary folder."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="korvo-desktop."))
        self.home = self.root / "home"
        self.env = dict(os.environ, HOME=str(self.home), XDG_DATA_HOME=str(self.home / ".local/share"),
                        XDG_CONFIG_HOME=str(self.home / ".config"), XDG_CACHE_HOME=str(self.home / ".cache"),
                        XDG_STATE_HOME=str(self.home / ".local/state"))
        self.home.mkdir()
        self.processes = []

    def start(self, args=(), env=None, wrapper=(), program=KORVO):
        # Files, not pipes: the engine's own chatter must never fill a pipe and stall the program.
        err = tempfile.NamedTemporaryFile(dir=self.root, prefix="stderr.", delete=False)
        process = subprocess.Popen([*wrapper, str(program), *args], env=env or self.env, stdout=subprocess.DEVNULL,
                                   stderr=err)
        err.close()
        process.stderr_path = Path(err.name)
        self.processes.append(process)
        return process

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            process.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def visible_windows(name):
    """The X window ids of the visible windows whose title matches `name`, once there is one.

    xdotool walks the whole window tree and exits 1 with an X error (BadWindow) when a window goes away
    during the walk, which happens while a program starts: its toolkit and the window manager make and drop
    windows. Such a walk is repeated; only a finished walk that found nothing counts as "not yet"."""
    deadline = time.monotonic() + 60
    while True:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], timeout=60,
                               capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split()
        check(found.returncode == 1 and (not found.stderr or "X Error" in found.stderr),
              f"xdotool search: status {found.returncode}, {found.stderr!r}")
        check(time.monotonic() < deadline, f"no visible window named {name} within 60 s ({found.stderr!r})")
        time.sleep(0.1)


def korvo_window():
    """The X window id of Korvo's visible window, once there is one; there is never more than one."""
    windows = visible_windows("^Korvo$")
    check(len(windows) == 1, f"{len(windows)} visible windows named Korvo: {windows}")
    return windows[0]


def click_window(x=400, y=400):
    """A real pointer click into Korvo's window."""
    subprocess.run(["xdotool", "mousemove", "--window", korvo_window(), str(x), str(y), "click", "1"], check=True,
                   timeout=60, stdout=subprocess.DEVNULL)


def geometry(window):
    """(x, y, width, height) of a window's own area, in screen coordinates."""
    shown = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], check=True, timeout=60,
                           capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in shown.split())
    return tuple(int(values[name]) for name in ("X", "Y", "WIDTH", "HEIGHT"))


def maximized(window):
    state = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], check=True, timeout=60, capture_output=True,
                           text=True).stdout
    return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state


def wait_until(condition, what, timeout=30):
    deadline = time.monotonic() + timeout
    while not condition():
        check(time.monotonic() < deadline, f"never: {what() if callable(what) else what}")
        time.sleep(0.1)


def start_window_manager(run):
    """openbox on the test display, ended with the case's other processes."""
    manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run.processes.append(manager)
    wait_until(lambda: "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                     capture_output=True, text=True).stdout,
               "the window manager announced itself")


def in_private_mounts(binds):
    """A wrapper that runs the program with each (file, over) of `binds` bind-mounted over a system file."""
    script = " && ".join(f'mount --bind "${2 * i + 1}" "${2 * i + 2}"' for i in range(len(binds)))
    flat = [str(path) for pair in binds for path in pair]
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script + ' && shift ' + str(len(flat))
            + ' && exec "$@"', "sh", *flat]


def end(process, how):
    """Ends the program as a user or the system would: Quit (the signal the desktop sends at logout takes
    the same path) or SIGKILL."""
    process.send_signal(signal.SIGTERM if how == "quit" else signal.SIGKILL)
    try:
        process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
        raise AssertionError(f"the program did not end after {how}")


# ---------------------------------------------------------------------------------------------------- cases

def case_no_display(run, site):
    cases = [
        ({"DISPLAY": None, "WAYLAND_DISPLAY": None}, "neither DISPLAY nor WAYLAND_DISPLAY is set"),
        ({"DISPLAY": ":97", "WAYLAND_DISPLAY": None}, "cannot connect to the display (DISPLAY=:97)"),
    ]
    for changes, reason in cases:
        env = dict(run.env)
        for name, value in changes.items():
            env.pop(name, None) if value is None else env.__setitem__(name, value)
        process = run.start(env=env)
        process.wait(60)
        err = process.stderr_path.read_text()
        check(process.returncode == 1, f"{changes}: status {process.returncode}, stderr {err!r}")
        check(err == f"Korvo needs a graphical display: {reason}\n", f"{changes}: stderr {err!r}")


def case_log(run, site):
    """An opener that cannot start: the warning reaches standard error at the default level and above."""
    site.start()
    site.serve("/", "desktop/opener.html")
    broken_opener = run.root / "xdg-open"
    broken_opener.write_text("#!/bin/sh\n")
    broken_opener.chmod(0o644)
    wrapper = in_private_mounts([(broken_opener, "/usr/bin/xdg-open")])
    line = "korvo warning: could not open https://example.com/away: Permission denied"
    for level, logged in ((None, True), ("error", False), ("info", True)):
        env = dict(run.env)
        if level:
            env["KORVO_LOG"] = level
        process = run.start(env=env, wrapper=wrapper)
        site.report("loaded")
        click_window()
        time.sleep(2)  # the opener is started on the main thread right after the click
        end(process, "quit")
        err = process.stderr_path.read_text()
        found = re.search(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} " + re.escape(line) + "$", err, re.M)
        check(bool(found) == logged, f"KORVO_LOG={level}: stderr {err!r}")


def case_log_levels(run, site):
    """An offline start that recovers, at each level: info tells the loads, the failure with its cause, each
    retry and the unreachable server as a connection failure (not a certificate's); debug adds the bridge's
    refusals; the default level tells none of it."""
    site.serve("/", "desktop/refused.html")
    lines = {
        "connection": r"korvo info: could not connect to localhost:8443 to check its certificate \(.*Connection refused",
        "failure": r"korvo info: window `main` could not load https://localhost:8443/: .*\[.+ \d+\]$",
        "retry": r"korvo info: window `main` tries https://localhost:8443/ again \(attempt 1\)$",
        "load": r"korvo info: window `main` loaded https://localhost:8443/$",
        "refusal": r"korvo debug: command korvo_no_such_command from https://localhost:8443/ .*refused: ",
    }
    for level, logged in ((None, set()), ("info", {"connection", "failure", "retry", "load"}),
                          ("debug", set(lines))):
        env = dict(run.env)
        if level:
            env["KORVO_LOG"] = level
        process = run.start(env=env)
        # The server comes up once the first load has failed (told at info and debug; at the default
        # level, once the window is there and has had its first try).
        deadline = time.monotonic() + 60
        while level and "could not load" not in process.stderr_path.read_text():
            check(time.monotonic() < deadline, f"KORVO_LOG={level}: no failed load: {process.stderr_path.read_text()!r}")
            time.sleep(0.1)
        if not level:
            korvo_window()
        site.start()
        check(site.report("loaded")["refusal"] != "", "the refused command was answered")
        end(process, "quit")
        site.stop()
        err = process.stderr_path.read_text()
        for name, pattern in lines.items():
            found = re.search(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} " + pattern, err, re.M)
            check(bool(found) == (name in logged), f"KORVO_LOG={level}: {name} {'missing' if found is None else 'logged'}: {err!r}")
        check("do not vouch" not in err, f"KORVO_LOG={level}: a connection failure worded as a certificate's: {err!r}")


def case_session(run, site):
    """A login kept across Quit, SIGKILL and a new start: cookies set by script and by the server (Max-Age,
    Secure, HttpOnly) and local storage are all there, and sent with the first request of the next start."""
    site.start()
    site.serve("/", "desktop/session.html")
    rounds = ["quit", "kill"]
    current = {"round": ""}
    site.routes["/round"] = lambda path: (200, [("Content-Type", "text/plain")], current["round"].encode())
    site.routes["/login"] = lambda path: (204, [("Set-Cookie", f"http_{path.split('=')[1]}=1; Max-Age=86400; Secure; "
                                                               "HttpOnly; Path=/; SameSite=Lax")], b"")
    for index, how in enumerate(rounds + ["last"]):
        current["round"] = how
        site.requests.clear()
        process = run.start()
        loaded = site.report("loaded")
        earlier = rounds[:index]
        sent = next(cookie for path, cookie in site.requests if path == "/")
        for name in earlier:
            check(f"script_{name}=1" in sent and f"http_{name}=1" in sent, f"start {index}: request cookies {sent!r}")
            check(f"script_{name}=1" in loaded["cookie"], f"start {index}: page cookies {loaded['cookie']!r}")
            check(loaded["storage"].get(name) == "1", f"start {index}: local storage {loaded['storage']}")
        check("http_" not in loaded["cookie"], f"an HttpOnly cookie reached the page: {loaded['cookie']!r}")
        if how == "last":
            end(process, "quit")
            break
        site.report("stored")
        end(process, how)
    check((run.home / ".local/share/com.vantrelosium.korvo.mac/cookies.sqlite").is_file(),
          "no cookie store in the data directory")


def case_integrate(run, site):
    """--integrate and --unintegrate for an installed bundle, each twice; an updated bundle's icons reach
    the menu at its next start."""
    installed = run.root / "Applications/Korvo.app"
    shutil.copytree(KORVO.parent.parent.parent, installed, symlinks=True)
    program = installed / "Contents/MacOS/korvo"
    data = run.home / ".local/share"
    identifier = "com.vantrelosium.korvo.mac"
    entry = data / "applications" / f"{identifier}.desktop"
    icons = {size: data / "icons/hicolor" / size / "apps" / f"{identifier}.png" for size in ("32x32", "128x128", "256x256")}
    bundled = {"32x32": "32x32.png", "128x128": "128x128.png", "256x256": "128x128@2x.png"}

    def run_switch(switch):
        done = subprocess.run([program, switch], env=dict(run.env, DISPLAY=""), capture_output=True, text=True,
                              timeout=60)
        check(done.returncode == 0, f"{switch}: status {done.returncode}, {done.stderr!r}")
        return done.stdout

    outputs = [run_switch("--integrate") for _ in range(2)]
    check(outputs[0] == outputs[1] == f"Korvo is in the applications menu: {entry}\n", f"outputs {outputs}")
    text = entry.read_text()
    # The test folder's path holds no character an Exec argument must quote, so it stands bare.
    for line in (f"Exec={program}", f"TryExec={program}", f"Icon={identifier}", "Name=Korvo", "Type=Application"):
        check(line + "\n" in text, f"entry lacks {line!r}: {text}")
    if shutil.which("desktop-file-validate"):
        validated = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        check(validated.returncode == 0 and not validated.stdout.strip(), f"validation: {validated.stdout}")
    for size, path in icons.items():
        check(path.read_bytes() == (installed / "Contents/Resources/icons" / bundled[size]).read_bytes(), f"icon {size}")

    # An update replaced the bundle, with a new icon: the next start brings it to the menu.
    new_icon = (installed / "Contents/Resources/icons/128x128@2x.png").read_bytes()
    (installed / "Contents/Resources/icons/32x32.png").write_bytes(new_icon)
    site.start()
    site.serve("/", "desktop/opener.html")
    process = run.start(program=program)
    site.report("loaded")
    # Docks match the window to the entry by the window's class.
    wm_class = subprocess.run(["xprop", "-id", korvo_window(), "WM_CLASS"], check=True, timeout=60,
                              capture_output=True, text=True).stdout
    startup_class = re.search(r"^StartupWMClass=(.*)$", entry.read_text(), re.M).group(1)
    check(wm_class.strip() == f'WM_CLASS(STRING) = "{startup_class}", "{startup_class}"',
          f"the window's class {wm_class!r} is not the entry's {startup_class!r}")
    end(process, "quit")
    check(icons["32x32"].read_bytes() == new_icon, "the menu kept the old icon after the update")

    for _ in range(2):
        check(run_switch("--unintegrate") == "Korvo is no longer in the applications menu.\n", "unintegrate output")
        check(not entry.exists() and not any(path.exists() for path in icons.values()), "files left behind")


def case_place(run, site):
    """The window's place across runs under a window manager: moved and resized, maximised, a damaged kept
    place, one off every screen. Each round starts the program, checks where the window opened, acts as
    a user would and quits."""
    site.start()
    site.serve("/", "desktop/opener.html")
    start_window_manager(run)
    kept = run.home / ".local/state/com.vantrelosium.korvo.mac/window-main.json"
    screen = [int(size) for size in subprocess.run(["xdotool", "getdisplaygeometry"], check=True, capture_output=True,
                                                   text=True).stdout.split()]
    places = {}

    def kept_place():
        try:
            return json.loads(kept.read_text())
        except (OSError, ValueError):
            return None

    def move_and_resize(window):
        subprocess.run(["xdotool", "windowsize", window, "1100", "700", "windowmove", window, "150", "120"],
                       check=True, timeout=60)
        wait_until(lambda: geometry(window)[2:] == (1100, 700), "the window manager resized the window")
        wait_until(lambda: (kept_place() or {}).get("width") == 1100, "the new place was kept")
        places["moved"] = geometry(window)

    def maximize(window):
        subprocess.run(["wmctrl", "-i", "-r", window, "-b", "add,maximized_vert,maximized_horz"], check=True)
        wait_until(lambda: (kept_place() or {}).get("maximized") is True, "the maximised state was kept")

    def unmaximize(window):
        subprocess.run(["wmctrl", "-i", "-r", window, "-b", "remove,maximized_vert,maximized_horz"], check=True)
        wait_until(lambda: not maximized(window) and geometry(window) == places["moved"],
                   lambda: f"unmaximising returned to the kept place {places['moved']} (at {geometry(window)})")

    def damage():
        kept.write_text('{"x": 150, "y": ')

    def off_screen():
        kept.write_text('{"x": 5000, "y": 4000, "width": 1100, "height": 700, "maximized": false}')

    def opened_default(window, err):
        wait_until(lambda: geometry(window)[2] == 1280, "the window opened at the entry's size")

    def opened_moved(window, err):
        wait_until(lambda: geometry(window) == places["moved"], f"the window opened at {places['moved']}")
        check(not maximized(window), "the window opened maximised")

    def opened_maximized(window, err):
        wait_until(lambda: maximized(window), "the window opened maximised")

    def opened_after_damage(window, err):
        opened_default(window, err)
        check(f"korvo warning: ignoring the kept place of window `main` in {kept}: the kept window place is not a "
              "JSON object" in err, f"stderr {err!r}")

    def opened_on_screen(window, err):
        # The kept size is the window's own; the window manager's title bar above it may push its bottom
        # edge down by the bar's height.
        title_bar = 40

        def inside():
            x, y, width, height = geometry(window)
            return (width, height) == (1100, 700) and 0 <= x and x + width <= screen[0] and 0 <= y and \
                y + height <= screen[1] + title_bar
        wait_until(inside, f"the window opened on the screen (at {geometry(window)})")

    # (where the window must open, what the user does before quitting, what happens to the kept place after)
    rounds = [
        (opened_default, move_and_resize, None),
        (opened_moved, maximize, None),
        (opened_maximized, unmaximize, damage),
        (opened_after_damage, None, off_screen),
        (opened_on_screen, None, None),
    ]
    for number, (opened, action, afterwards) in enumerate(rounds):
        process = run.start()
        site.report("loaded")
        window = korvo_window()
        opened(window, process.stderr_path.read_text())
        if action:
            action(window)
        end(process, "quit")
        check(process.returncode == 0, f"round {number}: status {process.returncode}")
        if afterwards:
            afterwards()


CASES = {name[len("case_"):]: case for name, case in globals().items() if name.startswith("case_")}


def main():
    case = CASES[sys.argv[2]]
    run, site = Run(), Site()
    try:
        case(run, site)
    finally:
        site.stop()
        run.close()
    print(f"{sys.argv[2]}: ok")


if __name__ == "__main__":
    main()
