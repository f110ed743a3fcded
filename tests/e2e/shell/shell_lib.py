"""What the end-to-end tests of the real shell share: the fake host's control API, the shell
process, the window as X11 sees it, fakes on PATH, screenshots.

A case file runs as CASE_FILE SHELL X11_WINDOW CASE inside the test sandbox (one case per sandbox)
and ends with run_cases(CASES).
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


def fake_program(folder, name, script):
    """Writes the script as the program FOLDER/NAME, ready to run from PATH, and gives its path."""
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(script)
    os.chmod(path, 0o755)
    return path


def fake_reg(folder, answer):
    """A "reg" on PATH that records its arguments and prints the answer."""
    fake_program(folder, "reg",
                 "#!/bin/sh\nprintf '%%s\\n' \"$@\" >> %s/reg-calls\nprintf '%%s' '%s'\n" % (folder, answer))


def tls_context(crt, key):
    """A server's TLS context that shows this certificate."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(crt, key)
    return context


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
        context = tls_context(os.path.join(certs, "server.crt"), os.path.join(certs, "server.key"))
        self.socket = context.wrap_socket(self.socket, server_side=True)
        threading.Thread(target=self.serve_forever, daemon=True).start()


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


def run_cases(cases):
    control("/__control/reset")
    try:
        cases[case_name]()
    except AssertionError as failure:
        print("FAIL " + str(failure), flush=True)
        sys.exit(1)
    print("%s: all checks passed" % case_name)
