#!/usr/bin/env python3
"""End-to-end tests of the real shell, run inside the test sandbox (one case per sandbox).

usage: shell_test.py SHELL X11_WINDOW CASE

The shell opens its main window on test panels of the fake web host (tests/e2e/pages/app/);
the panels report what they see to the fake host, and the window is looked at through X11.
"""

import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CONTROL = os.environ.get("VELRO_FAKE_HOST", "http://127.0.0.1:8000")
BUILTIN_PANEL_URL = "https://app.velro.example/app/orvik-hub?standalone=1&sv=1.0.0.3"
PANEL = "https://app.velro.example/app/orvik-hub"
TITLE_EN = "Orvik Hub"
TITLE_FA = "هابِ اورویک"
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pages")

shell_program, x11_tool, case_name = sys.argv[1:4]


def control(path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    method = "POST" if path != "/__control/requests" else "GET"
    with urllib.request.urlopen(urllib.request.Request(CONTROL + path, data=data, method=method)) as answer:
        return answer.read()


def requests():
    return json.loads(control("/__control/requests"))


def reports(kind):
    return [json.loads(r["body"]) for r in requests() if r["method"] == "POST" and r["path"] == "/report/" + kind]


def wait_for(what, probe, timeout=20.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def check(condition, message):
    if not condition:
        raise AssertionError(message)
    print("ok   " + message, flush=True)


class Shell:
    def __init__(self, args=(), env=None, path_dir=None):
        environment = dict(os.environ, VELRO_SHARED_SIGNIN="0", LC_ALL="C.UTF-8")
        environment.update(env or {})
        if path_dir:
            environment["PATH"] = path_dir + os.pathsep + environment["PATH"]
        self.log = tempfile.NamedTemporaryFile(prefix="shell-", suffix=".log", delete=False)
        self.process = subprocess.Popen([shell_program, *args], env=environment, stdout=self.log,
                                        stderr=subprocess.STDOUT)

    def window(self, title=TITLE_EN):
        found = subprocess.run([x11_tool, "find", title, "20"], capture_output=True, text=True)
        if found.returncode != 0:
            raise AssertionError("no window titled %r appeared; log:\n%s" % (title, self.output()))
        return found.stdout.strip()

    def output(self):
        with open(self.log.name, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def window_state(window):
    text = subprocess.run([x11_tool, "state", window], capture_output=True, text=True, check=True).stdout
    return {k: int(v) for k, v in (item.split("=") for item in text.split())}


def wait_state(window, what, predicate):
    seen = []

    def probe():
        seen.append(window_state(window))
        return seen[-1] if predicate(seen[-1]) else None
    try:
        return wait_for(what, probe, 10)
    except AssertionError:
        raise AssertionError("window never %s; last state %r" % (what, seen[-1]))


def fake_reg(folder, answer):
    """A "reg" on PATH that records its arguments and prints the answer."""
    path = os.path.join(folder, "reg")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" >> %s/reg-calls\nprintf '%%s' '%s'\n" % (folder, answer))
    os.chmod(path, 0o755)


# The cases. Each runs in a fresh sandbox with the fake host reset.

def case_window():
    shell = Shell()
    try:
        load = wait_for("the panel's load report", lambda: reports("load"))[0]
        check(load["href"] == BUILTIN_PANEL_URL, "no argument: the window opens on the built-in panel address")
        check(load["panel_url"] == BUILTIN_PANEL_URL, "__VL_PANEL_URL is the panel address")
        check(load["boot_lang"] == "", "without reg, __VL_BOOT_LANG is the empty text")
        check(load["desktop"] and load["scope_target"] == "function", "the bridge script ran in the panel")
        check("[velro-signin] start: off\n" in shell.output(), "shared sign-in off logs \"start: off\"")
        window = shell.window()
        state = wait_state(window, "maximized", lambda s: s["maximized"] and s["width"] > 1280)
        check(state["maximized"] == 1, "the window opens maximized (%dx%d)" % (state["width"], state["height"]))
        check((state["min_width"], state["min_height"]) == (480, 360), "its minimum size is 480x360")
        subprocess.run([x11_tool, "unmaximize", window], check=True)
        state = wait_state(window, "restored", lambda s: not s["maximized"] and s["width"] <= 1280)
        check((state["width"], state["height"]) == (1280, 800), "restored, it measures 1280x800 (%dx%d)"
              % (state["width"], state["height"]))
        subprocess.run([x11_tool, "resize", window, "200", "100"], check=True)
        time.sleep(0.5)
        state = window_state(window)
        check(state["width"] >= 480 and state["height"] >= 360,
              "it cannot be made smaller than 480x360 (%dx%d)" % (state["width"], state["height"]))
    finally:
        shell.stop()


def case_boot_language():
    folder = tempfile.mkdtemp()
    fake_reg(folder, "\r\nHKEY_CURRENT_USER\\Software\\velro\\Velro-orvik-hub\r\n"
                     "    Installer Language    REG_SZ    1065\r\n\r\n")
    shell = Shell(path_dir=folder)
    try:
        load = wait_for("the panel's load report", lambda: reports("load"))[0]
        check(load["boot_lang"] == "fa", "a reg value line for 1065 gives __VL_BOOT_LANG \"fa\"")
        with open(os.path.join(folder, "reg-calls")) as f:
            calls = f.read().splitlines()
        check(calls[:4] == ["query", "HKCU\\Software\\velro\\Velro-orvik-hub", "/v", "Installer Language"],
              "reg is asked for the installer's language (%r)" % calls)
    finally:
        shell.stop()
        shutil.rmtree(folder)


class PanelOnPort(ThreadingHTTPServer):
    """The test panel served over HTTPS on another port of the panel host."""

    def __init__(self, port):
        class Handler(BaseHTTPRequestHandler):
            def do_GET(handler):
                with open(os.path.join(PAGES, "app", "orvik-hub.html"), "rb") as f:
                    body = f.read()
                handler.send_response(200)
                handler.send_header("Content-Type", "text/html; charset=utf-8")
                handler.send_header("Content-Length", str(len(body)))
                handler.end_headers()
                handler.wfile.write(body)

            def log_message(handler, *args):
                pass

        super().__init__(("127.0.0.1", port), Handler)
        certs = os.path.join(os.environ["VELRO_SANDBOX_DIR"], "certs")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(certs, "server.crt"), os.path.join(certs, "server.key"))
        self.socket = context.wrap_socket(self.socket, server_side=True)
        threading.Thread(target=self.serve_forever, daemon=True).start()


def case_argument():
    address = "https://app.velro.example:8443/app/orvik-hub/elsewhere?x=1#f"
    server = PanelOnPort(8443)
    shell = Shell([address])
    try:
        load = wait_for("the panel's load report", lambda: reports("load"))[0]
        check(load["panel_url"] == address and load["href"] == address,
              "a first argument on the panel host with port 8443 is the panel address (%s)" % load["href"])
    finally:
        shell.stop()
        server.shutdown()
    control("/__control/reset")
    shell = Shell(["https://other.example/app/orvik-hub"])
    try:
        load = wait_for("the panel's load report", lambda: reports("load"))[0]
        check(load["panel_url"] == BUILTIN_PANEL_URL and load["href"] == BUILTIN_PANEL_URL,
              "a first argument on another host is not used")
        check("other.example" not in shell.output(), "and nothing is logged about it")
    finally:
        shell.stop()


def case_speech():
    shell = Shell([PANEL + "?mode=speech"])
    try:
        result = wait_for("the speech report", lambda: reports("speech"))[0]
        check(result["pongs"] == 0, "without the speech commands the probe is refused and pings get no pong")
    finally:
        shell.stop()


def case_launcher_guard():
    shell = Shell([PANEL + "?mode=launcher"])
    try:
        def settled():
            roots = [r for r in requests() if r["method"] == "GET" and r["path"] == "/"]
            return roots if len(roots) >= 4 else None
        wait_for("four visits of the launcher page", settled, 30)
        time.sleep(2)
        gets = [r["path"] for r in requests() if r["method"] == "GET" and r["path"] != "/favicon.ico"]
        panels = [p for p in gets if p.startswith("/app/orvik-hub")]
        roots = [p for p in gets if p == "/"]
        check(len(roots) == 4 and len(panels) == 4,
              "the launcher page is sent back to the panel three times, then left alone (%r)" % gets)
    finally:
        shell.stop()


def screenshot(name):
    folder = os.environ.get("VELRO_BINARY_DIR", tempfile.gettempdir())
    path = os.path.join(folder, "e2e-%s.png" % name)
    subprocess.run(["import", "-window", "root", path], check=True)
    return path


def share_of_colour(path, colour):
    """The share of the screenshot's pixels that have exactly this colour."""
    text = subprocess.run(["convert", path, "-fill", "black", "+opaque", colour, "-fill", "white", "-opaque",
                           colour, "-format", "%[fx:mean]", "info:"], capture_output=True, text=True, check=True)
    return float(text.stdout)


def case_offline():
    control("/__control/down")
    shell = Shell(env={"LC_ALL": "fa_IR.UTF-8"})
    try:
        shell.window(TITLE_FA)
        time.sleep(2)
        shot = screenshot("offline")
        print("screenshot of the offline page: " + shot, flush=True)
        check(share_of_colour(shot, "#0B1220") > 0.5, "the host down: the offline page fills the window")
        check(share_of_colour(shot, "#2F8F5B") > 0.001, "with its retry button")
        control("/__control/up")
        up = time.time()
        wait_for("the retry's load report", lambda: reports("load"), 15)
        elapsed = time.time() - up
        check(elapsed <= 11.5, "once the host is back the page loads the panel by itself (%.1f s)" % elapsed)
        load = reports("load")[0]
        check(load["href"] == BUILTIN_PANEL_URL, "the retry loads the panel address exactly")
    finally:
        shell.stop()


def case_failed_navigation():
    for failing in ("https://no-such-name.velro.invalid/", "https://untrusted.example/"):
        control("/__control/reset")
        panel = PANEL + "?mode=fail&to=" + failing
        shell = Shell([panel])
        try:
            wait_for("two loads of the panel", lambda: len(reports("load")) >= 2, 20)
            check(all(r["href"] == panel for r in reports("load")),
                  "a failed navigation to %s shows the offline page, whose retry loads panel_url" % failing)
        finally:
            shell.stop()


def case_cancelled_load():
    control("/__control/route", {"method": "GET", "path": "/slow", "status": 200, "body": "slow",
                                 "delay_ms": 4000})
    shell = Shell([PANEL + "?mode=cancel"])
    try:
        second = PANEL + "?mode=cancel&second=1"
        wait_for("the second page's load report", lambda: any(r["href"] == second for r in reports("load")), 20)
        time.sleep(1)
        hrefs = [r["href"] for r in reports("load")]
        check(hrefs == [PANEL + "?mode=cancel", second], "a cancelled load is never replaced by the offline page")
    finally:
        shell.stop()


def case_download():
    control("/__control/route", {"method": "GET", "path": "/download", "status": 200, "body": "file",
                                 "headers": {"Content-Type": "application/octet-stream",
                                             "Content-Disposition": "attachment; filename=file.bin"}})
    shell = Shell([PANEL + "?mode=download"])
    try:
        wait_for("the panel's report after the download", lambda: reports("after-download"), 20)
        time.sleep(1)
        check([r["href"] for r in reports("load")] == [PANEL + "?mode=download"],
              "a link that downloads leaves the panel on screen: no offline page replaces it")
    finally:
        shell.stop()


def case_command_line():
    env = {k: v for k, v in os.environ.items() if not k.startswith("WEBKIT_DISABLE_")}
    ended = subprocess.run([shell_program, "https://app.velro.example/", "--velro-signout"], env=env,
                           capture_output=True, text=True, timeout=20)
    check(ended.returncode == 2, "a sign-in switch anywhere chooses a command-line mode (status %d)" % ended.returncode)
    check(not [r for r in requests() if r["method"] == "GET"], "and no window opens on the panel")
    ended = subprocess.run([shell_program, b"https://app.velro.example/\xff"], capture_output=True, timeout=20)
    check(ended.returncode == -6, "an argument that is not Unicode aborts the start (status %d)" % ended.returncode)
    check(ended.stderr.startswith(b"command-line argument 1 is not valid Unicode"),
          "with a report on standard error (%r)" % ended.stderr[:80])


CASES = {
    "window": case_window,
    "boot-language": case_boot_language,
    "argument": case_argument,
    "speech": case_speech,
    "launcher-guard": case_launcher_guard,
    "offline": case_offline,
    "failed-navigation": case_failed_navigation,
    "cancelled-load": case_cancelled_load,
    "command-line": case_command_line,
    "download": case_download,
}

if __name__ == "__main__":
    control("/__control/reset")
    try:
        CASES[case_name]()
    except AssertionError as failure:
        print("FAIL " + str(failure), flush=True)
        sys.exit(1)
    print("%s: all checks passed" % case_name)
