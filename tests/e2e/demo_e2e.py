#!/usr/bin/env python3
"""The demo end to end, as a newcomer sees it: Korvo 0.2.1 installed from its bundle, the demo web app on
the dev web-app host, an update server offering a signed 0.2.2 built by the release pipeline, a
notification service on the session bus. The page is driven through permission, notify, schedule and
clear, update status, install, and the relaunch into 0.2.2; a screenshot of the window is kept.

    demo_e2e.py SOURCE_DIR BUILD_DIR SCREENSHOT_PATH
Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS (scripts/test provides both).
"""
import http.server
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

SOURCE, BUILD, SCREENSHOT = (Path(p).resolve() for p in sys.argv[1:4])
SECRETS = BUILD / "dev-secrets"
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "support"))
import loopback_https  # noqa: E402
reports: "queue.Queue[dict]" = queue.Queue()
may_continue = threading.Event()


class WebApp(http.server.SimpleHTTPRequestHandler):
    """The demo web app with the driving script injected, and the two endpoints the script talks to."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=str(SOURCE / "demo"), **kwargs)

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.path == "/__e2e__/report":
            reports.put(json.loads(body))
        self.send_response(204)
        self.end_headers()

    def do_GET(self):
        if self.path == "/__e2e__/continue":
            may_continue.wait(120)
            self.send_response(204)
            self.end_headers()
            return
        if self.path == "/__e2e__/drive.js":
            return self.send_bytes((HERE / "drive.js").read_bytes(), "text/javascript")
        last = self.path.split("?")[0].rsplit("/", 1)[-1]
        if "." not in last:  # a page address: the demo's single page, with the driver added
            page = (SOURCE / "demo" / "index.html").read_text()
            page = page.replace("</body>", '<script src="/__e2e__/drive.js"></script></body>')
            return self.send_bytes(page.encode(), "text/html; charset=utf-8")
        return super().do_GET()

    def send_bytes(self, data, content_type):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)


def serve_https(port, handler):
    # A server of an earlier test may still be letting go of the port.
    tls = loopback_https.tls_context(SECRETS / "server.crt", SECRETS / "server.key")
    return loopback_https.serve(handler, [port], tls, hosts=loopback_https.IPV4_ONLY, wait_for_ports=60)


def expect(step, timeout=90):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            report = reports.get(timeout=max(0.1, deadline - time.time()))
        except queue.Empty:
            break
        print("page:", json.dumps(report)[:300], flush=True)
        if report["step"] == "error":
            raise SystemExit(f"FAIL: the page failed: {report['value']}")
        if report["step"] == step:
            return report
    raise SystemExit(f"FAIL: no '{step}' report within {timeout} s")


def reply(report):
    """The JSON value a command was fulfilled with; a rejection fails the test with its text."""
    check(report.get("state") == "ok", f"{report['step']} was refused: {report.get('value')}")
    return json.loads(report["value"])


def check(condition, message):
    if not condition:
        raise SystemExit(f"FAIL: {message}")


def main():
    work = Path(tempfile.mkdtemp(prefix="korvo-e2e."))
    processes = []
    try:
        # The 0.2.2 release, built from this source by the release pipeline and signed with the dev key.
        # Its tree sits beside this build tree, at the same depth: the compiler cache rewrites paths
        # relative to the working directory, so only a tree as deep as this one reuses its objects.
        subprocess.run([SOURCE / "scripts/release", "--version", "0.2.2", "--out", work / "update",
                        "--base-url", "https://localhost:8444", "--dev-secrets", SECRETS,
                        "--build-dir", BUILD.parent / f"{BUILD.name}-release-0.2.2"],
                       check=True, stdout=subprocess.DEVNULL)
        installed = work / "Applications" / "Korvo.app"
        shutil.copytree(BUILD / "Korvo.app", installed, symlinks=True)

        # GObject introspection comes with the system Python.
        service = subprocess.Popen(["/usr/bin/python3", SOURCE / "tests/notifications/notification_service.py"],
                                   stdout=subprocess.PIPE, text=True)
        processes.append(service)
        check(service.stdout.readline().strip() == "ready", "the notification service did not start")

        serve_https(8443, WebApp)
        processes.append(subprocess.Popen([sys.executable, SOURCE / "demo/serve.py", "--root", work / "update",
                                           "--port", "8444", "--cert", SECRETS / "server.crt",
                                           "--key", SECRETS / "server.key"], stdout=subprocess.DEVNULL))

        env = dict(os.environ, XDG_STATE_HOME=str(work / "state"), XDG_DATA_HOME=str(work / "data"),
                   XDG_CACHE_HOME=str(work / "cache"))
        processes.append(subprocess.Popen([installed / "Contents/MacOS/korvo"], env=env))

        loaded = expect("loaded")
        check(loaded["capabilities"] == {"opensLinksInBrowser": True, "canUpdateItself": True,
                                         "canSendNotifications": True}, f"capability object {loaded}")
        check(loaded["bridge"], "no bridge in the page")

        check(reply(expect("status")) == "default", "status before asking")
        expect("request:started")
        # The permission prompt, answered on screen with the keyboard: Return is Allow, the default.
        subprocess.run(["xdotool", "search", "--sync", "--name", "^Notifications$", "windowfocus", "--sync",
                        "key", "--clearmodifiers", "Return"], check=True, timeout=60)
        check(reply(expect("request")) == "granted", "permission after Allow")
        check(reply(expect("notify")) is None, "notify")
        check(reply(expect("schedule")) is None, "schedule")
        check(reply(expect("clear")) is None, "clear")
        status = reply(expect("update-status"))
        check(status == {"current_version": "0.2.1", "available_version": "0.2.2"}, f"update status {status}")

        recorded = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                                   "--object-path", "/org/freedesktop/Notifications",
                                   "--method", "org.korvo.test.NotificationRecorder.Notifications"],
                                  capture_output=True, text=True, check=True).stdout
        check("Korvo" in recorded or "summary" in recorded, f"no notification reached the service: {recorded}")

        expect("screenshot")
        time.sleep(0.5)
        subprocess.run(["import", "-window", "root", SCREENSHOT], check=True)
        spread = subprocess.run(["convert", SCREENSHOT, "-format", "%[fx:standard_deviation]", "info:"],
                                capture_output=True, text=True, check=True).stdout
        check(float(spread) > 0.05, f"the screenshot looks empty (deviation {spread})")
        may_continue.set()

        expect("install:started")
        relaunched_report = expect("relaunched", timeout=180)
        check("e2e_session=kept" in relaunched_report.get("cookie", ""),
              f"the login did not survive the update's relaunch: {relaunched_report.get('cookie')!r}")
        relaunched = json.loads(relaunched_report["value"])
        check(relaunched["current_version"] == "0.2.2", f"after the relaunch: {relaunched}")
        check(relaunched["available_version"] is None, f"after the relaunch: {relaunched}")
        verify = subprocess.run([installed / "Contents/MacOS/korvo", "--verify-release", "0.2.2"],
                                capture_output=True, text=True, env=dict(os.environ, DISPLAY=""))
        check(verify.returncode == 0, f"installed bundle: {verify.stderr}")
        print("demo end to end: ok")
    finally:
        subprocess.run(["pkill", "-f", f"^{work}/Applications/Korvo.app/Contents/MacOS/korvo"])
        for process in processes:
            process.terminate()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
