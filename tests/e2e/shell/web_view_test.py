#!/usr/bin/env python3
"""End-to-end tests of the main web view in the real engine: the page's own drag and drop, links
of schemes the engine does not show, and the error numbers that the offline page shows.

usage: web_view_test.py SHELL X11_WINDOW CASE (inside the test sandbox; see shell_lib.py)

The pointer and the keyboard are driven with xdotool, as a user's hand would; the offline page's
text is read back by selecting and copying it (x11_clipboard, whose path is in
VELRO_X11_CLIPBOARD).
"""

import os
import re
import socket
import ssl
import struct
import subprocess
import tempfile
import threading
import time

from shell_lib import *  # noqa: F401,F403

CERTS = os.path.join(os.environ["VELRO_SANDBOX_DIR"], "certs")


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def maximized_window(shell):
    window = shell.window()
    state = wait_state(window, "maximized", lambda s: s["maximized"])
    time.sleep(0.5)
    return window, state["width"], state["height"]


def first_seen(events):
    order = []
    for event in events:
        if event not in order:
            order.append(event)
    return order


def case_drag_drop():
    shell = Shell([PANEL + "/drag"])
    try:
        wait_for("the drag page's load report", lambda: reports("load"))
        window, width, height = maximized_window(shell)
        # From the middle of the left half (the draggable element) to the middle of the right
        # half (the drop target), in small steps as a hand moves.
        xdotool("mousemove", "--window", window, width // 4, height // 2)
        xdotool("mousedown", 1)
        for step in range(1, 25):
            xdotool("mousemove", "--window", window, width // 4 + step * (width // 2) // 24, height // 2)
            time.sleep(0.04)
        time.sleep(0.3)
        xdotool("mouseup", 1)
        events = wait_for("the drag report", lambda: reports("drag"), 10)[0]["events"]
        check(first_seen(events) == ["dragstart", "dragenter", "dragover", "drop", "data:dragged text", "dragend"],
              "a drag inside the panel fires dragstart, dragenter, dragover, drop and dragend, and the drop "
              "gets the dragged data (%r)" % events)
    finally:
        shell.stop()


def fake_desktop_handler(folder):
    """The desktop's default handler of mailto: and tel: addresses: records what it is given."""
    program = fake_program(folder, "fake-handler", "#!/bin/sh\nprintf '%%s\\n' \"$@\" >> %s/handled\n" % folder)
    applications = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "velro-test-handler.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test handler\nNoDisplay=true\n"
                "Exec=%s %%u\nMimeType=x-scheme-handler/mailto;x-scheme-handler/tel;\n" % program)
    with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/mailto=velro-test-handler.desktop\n"
                "x-scheme-handler/tel=velro-test-handler.desktop\n")
    return os.path.join(folder, "handled")


def handled(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().splitlines()


def case_other_scheme_links():
    folder = tempfile.mkdtemp()
    record = fake_desktop_handler(folder)
    shell = Shell([PANEL + "/links?unasked=1"])
    try:
        wait_for("the page to go on after the mailto: it set by itself",
                 lambda: [r for r in reports("still-here") if r["after"] == "unasked"])
        window, width, height = maximized_window(shell)
        # The three links fill the window's thirds, top to bottom.
        for link, at in (("mail", 1 / 6), ("phone", 1 / 2), ("other", 5 / 6)):
            xdotool("mousemove", "--window", window, width // 2, int(height * at))
            xdotool("click", 1)
            wait_for("the page to go on after the %s link" % link,
                     lambda: [r for r in reports("still-here") if r["after"] == link], 10)
        check(len(reports("load")) == 1, "mailto:, tel: and unknown-scheme links leave the panel on screen: "
              "no offline page replaced it and nothing reloaded it")
        wait_for("the handler's second call", lambda: len(handled(record)) >= 2, 10)
        time.sleep(1)
        check(handled(record) == ["mailto:someone@velro.example?subject=hi", "tel:+15550100"],
              "a clicked mailto: or tel: link goes to the desktop's default handler; the mailto: the page set "
              "without a click does not (%r)" % handled(record))
        check("velro-unknown" not in shell.output(), "an unknown scheme does nothing, quietly")
    finally:
        shell.stop()


# Test servers on ports of the panel host, for the failures the fake host does not play.

def certificate(name, hosts, expired=False):
    """A server certificate signed by the sandbox's trusted test CA; expired=True dates it in 2020."""
    folder = tempfile.mkdtemp()
    key, csr, crt = (os.path.join(folder, name + suffix) for suffix in (".key", ".csr", ".crt"))
    extensions = os.path.join(folder, "extensions")
    with open(extensions, "w") as f:
        f.write("subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n"
                % ",".join("DNS:" + h for h in hosts))
    subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-subj", "/CN=" + name, "-keyout", key, "-out", csr], check=True, capture_output=True)
    ca = ["-cert", os.path.join(CERTS, "test-ca.crt"), "-keyfile", os.path.join(CERTS, "test-ca.key")]
    if expired:
        # "openssl x509" has no start date; "openssl ca" takes both dates.
        open(os.path.join(folder, "index.txt"), "w").close()
        with open(os.path.join(folder, "ca.cnf"), "w") as f:
            f.write("[ca]\ndefault_ca=test\n[test]\ndatabase=index.txt\nnew_certs_dir=.\nrand_serial=yes\n"
                    "default_md=sha256\npolicy=any\n[any]\ncommonName=supplied\n")
        subprocess.run(["openssl", "ca", "-batch", "-notext", "-config", "ca.cnf", *ca, "-in", csr, "-out", crt,
                        "-startdate", "20200101000000Z", "-enddate", "20200102000000Z", "-extfile", extensions],
                       check=True, capture_output=True, cwd=folder)
    else:
        subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca[1], "-CAkey", ca[3], "-CAcreateserial",
                        "-days", "2", "-out", crt, "-extfile", extensions], check=True, capture_output=True)
    return crt, key


def reset(connection):
    """Reads the request, then resets the connection (RST, no TLS close)."""
    connection.recv(65536)
    raw = socket.socket(fileno=connection.detach())
    raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    raw.close()


def not_http(connection):
    connection.recv(65536)
    connection.sendall(b"this is no HTTP\r\n\r\n")
    connection.close()


def serve(port, context, behave=None):
    """Accepts connections on the port; each does its TLS handshake and then behaves."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)

    def one(connection):
        try:
            connection = context.wrap_socket(connection, server_side=True)
            if behave:
                behave(connection)
        except (OSError, ssl.SSLError):
            pass
        finally:
            connection.close()

    def accept():
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=one, args=(connection,), daemon=True).start()
    threading.Thread(target=accept, daemon=True).start()


def offline_error_number(shell):
    """The number in the offline page's error line, read from the page's text as a user copies it."""
    window = shell.window()
    xdotool("windowactivate", "--sync", window)
    seen = []

    def probe():
        xdotool("key", "--clearmodifiers", "ctrl+a", "ctrl+c")
        copied = subprocess.run([os.environ["VELRO_X11_CLIPBOARD"]], capture_output=True, text=True)
        seen.append(copied.stdout)
        found = re.search(r"error (-?\d+)", copied.stdout)
        return found.group(1) if found else None
    try:
        return int(wait_for("the offline page's error line", probe, 20))
    except AssertionError:
        raise AssertionError("no offline page appeared; last text copied %r; log:\n%s"
                             % (seen[-1:], shell.output()))


def check_error_numbers(cases):
    for what, address, expected in cases:
        shell = Shell([address])
        try:
            number = offline_error_number(shell)
            check(number == expected, "%s: the offline page shows error %d (%d)" % (what, expected, number))
        finally:
            shell.stop()


def case_offline_connection_errors():
    control("/__control/route", {"method": "GET", "path": "/app/orvik-hub/closes", "close": True})
    serve(8471, tls_context(os.path.join(CERTS, "server.crt"), os.path.join(CERTS, "server.key")), reset)
    serve(8472, tls_context(os.path.join(CERTS, "server.crt"), os.path.join(CERTS, "server.key")), not_http)
    check_error_numbers([
        ("unknown host", PANEL + "?mode=fail&to=https://no-such-name.velro.invalid/", 13),
        ("refused", "https://app.velro.example:8470/app/orvik-hub", 12),
        ("closed without an answer", PANEL + "/closes", 11),
        ("reset", "https://app.velro.example:8471/app/orvik-hub", 10),
        ("an answer that is no HTTP", "https://app.velro.example:8472/app/orvik-hub", 8),
    ])


def case_offline_certificate_errors():
    serve(8473, tls_context(*certificate("wrong-name", ["elsewhere.velro.invalid"])))
    serve(8474, tls_context(*certificate("expired", ["app.velro.example"], expired=True)))
    check_error_numbers([
        ("untrusted CA", PANEL + "?mode=fail&to=https://untrusted.example/", 5),
        ("wrong name", "https://app.velro.example:8473/app/orvik-hub", 1),
        ("expired", "https://app.velro.example:8474/app/orvik-hub", 2),
    ])


CASES = {
    "drag-drop": case_drag_drop,
    "other-scheme-links": case_other_scheme_links,
    "offline-connection-errors": case_offline_connection_errors,
    "offline-certificate-errors": case_offline_certificate_errors,
}

if __name__ == "__main__":
    run_cases(CASES)
