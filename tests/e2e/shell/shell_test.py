#!/usr/bin/env python3
"""End-to-end tests of the real shell's start-up, main window, bridge and offline page.

usage: shell_test.py SHELL X11_WINDOW CASE (inside the test sandbox; see shell_lib.py)

The shell opens its main window on test panels of the fake web host (tests/e2e/pages/app/);
the panels report what they see to the fake host, and the window is looked at through X11.
"""

import os
import shutil
import subprocess
import tempfile
import time

from shell_lib import *  # noqa: F401,F403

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
        # The window manager may drop a request that comes while it still settles the window's
        # first maximisation: ask again until the window is restored.
        def restored(s):
            if not s["maximized"] and s["width"] <= 1280:
                return True
            subprocess.run([x11_tool, "unmaximize", window], check=True)
            return False
        state = wait_state(window, "restored", restored)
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
    # A speech program on PATH that records its arguments: the bridge's probe then answers true.
    folder = tempfile.mkdtemp()
    fake_program(folder, "spd-say", "#!/bin/sh\nprintf '%%s|' \"$@\" >> %s/spd-say-calls\necho >> %s/spd-say-calls\n"
                 % (folder, folder))
    shell = Shell([PANEL + "?mode=speech"], path_dir=folder)
    try:
        result = wait_for("the speech report", lambda: reports("speech"))[0]
        check(result["pongs"] == 2, "with a speech program both pings get a pong (%d)" % result["pongs"])
        calls = open(os.path.join(folder, "spd-say-calls")).read() if os.path.exists(
            os.path.join(folder, "spd-say-calls")) else ""
        check("salaam" not in calls, "the speak sent while the first probe was under way is dropped")
    finally:
        shell.stop()
        shutil.rmtree(folder)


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
    check((ended.returncode, ended.stdout) == (0, "shared sign-in: signed out (no record)\n"),
          "a sign-in switch anywhere chooses a command-line mode (status %d, %r)" % (ended.returncode, ended.stdout))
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
    run_cases(CASES)
