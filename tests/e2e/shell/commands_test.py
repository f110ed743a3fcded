#!/usr/bin/env python3
"""End-to-end tests of the shell's commands: dispatch and refusals, the own-page acknowledgement
and gate, window control, further windows and further instances.

usage: commands_test.py SHELL X11_WINDOW CASE (inside the test sandbox; see shell_lib.py)

The main window opens on the command test panel (tests/e2e/pages/app/orvik-hub/commands.html),
which runs the steps this file posts for it through the fake host and reports each outcome.
"""

import json
import os
import subprocess
import time

from shell_lib import *  # noqa: F401,F403

COMMANDS_PAGE = PANEL + "/commands"


class Page:
    """A command test panel in one of the shell's windows, known by the id in its query."""

    def __init__(self, page_id):
        self.id = page_id
        self.n = 0

    def load(self):
        return wait_for("the load report of page " + self.id,
                        lambda: [r for r in reports("load") if r.get("id") == self.id])[0]

    def post(self, step):
        """Gives the page its next step; answers the step's number."""
        n = self.n
        self.n += 1
        control("/__control/route", {"method": "GET", "path": "/plan/%s/%d" % (self.id, n), "status": 200,
                                     "body": json.dumps(step), "headers": {"Content-Type": "application/json"}})
        return n

    def step(self, step, timeout=20.0):
        n = self.post(step)
        return wait_for("step %d of page %s (%r)" % (n, self.id, step),
                        lambda: [r for r in reports("result") if r["id"] == self.id and r["n"] == n], timeout)[0]

    def call(self, cmd, args=None):
        return self.step({"cmd": cmd, "args": {} if args is None else args})

    def value(self, cmd, args=None):
        outcome = self.call(cmd, args)
        if not outcome["ok"]:
            raise AssertionError("%s %r was refused: %r" % (cmd, args, outcome["error"]))
        return outcome["value"]

    def expect(self, cmd, args, expected, message):
        """Checks one call's outcome: ("ok", value) or ("error", text)."""
        outcome = self.call(cmd, args)
        got = ("ok", outcome["value"]) if outcome["ok"] else ("error", outcome["error"])
        check(got == expected, "%s (%s %s: %r)" % (message, cmd, json.dumps(args, ensure_ascii=False), got))


def open_shell(page_id="main", query=""):
    shell = Shell([COMMANDS_PAGE + "?id=" + page_id + query])
    page = Page(page_id)
    page.load()
    return shell, page


def details(window):
    done = subprocess.run([x11_tool, "details", window], capture_output=True, text=True)
    if done.returncode != 0:
        return None
    return {k: int(v) for k, v in (item.split("=") for item in done.stdout.split())}


def wait_details(window, what, predicate):
    seen = [None]

    def probe():
        seen[0] = details(window)
        return seen[0] if seen[0] is not None and predicate(seen[0]) else None
    try:
        return wait_for(what, probe, 10)
    except AssertionError:
        raise AssertionError("the window never became %s; last seen %r" % (what, seen[0]))


def centred(d):
    """Whether the window, frame included, stands in the middle of the screen (within 2 pixels)."""
    frame_x, frame_y = d["x"] - d["frame_left"], d["y"] - d["frame_top"]
    frame_w = d["width"] + d["frame_left"] + d["frame_right"]
    frame_h = d["height"] + d["frame_top"] + d["frame_bottom"]
    return (abs(frame_x - (d["screen_width"] - frame_w) / 2) <= 2
            and abs(frame_y - (d["screen_height"] - frame_h) / 2) <= 2)


def labels(page):
    return page.value("plugin:window|get_all_windows")


def open_battle_window(shell, main):
    """Opens a further window that the access table permits; answers its page and X11 window."""
    main.expect("velro_open_window", {"url": COMMANDS_PAGE + "?id=battle", "label": "velro-battle-1",
                                      "title": "battle"}, ("ok", None), "a permitted further window opens")
    battle = Page("battle")
    battle.load()
    return battle, shell.window("battle")


def expect_not_own_page(page, where):
    for name in ("velro_gate_open", "velro_gate_show"):
        page.expect(name, {}, ("error", "gate: not the application's own page"), "the gate is shut for " + where)
    page.expect("velro_app_ready", {}, ("error", "ready: not the application's own page"),
                where + " is not the application's own page")


# The cases. Each runs in a fresh sandbox with the fake host reset.

def case_dispatch():
    shell, main = open_shell()
    try:
        for name in ("zuvi_devtools", "zuvi_private_window", "zuvi_set_options"):
            main.expect(name, {}, ("error", "Command %s not found" % name),
                        "a permitted name without a handler is not found")
        for name in ("VELRO_GATE_OPEN", "Velro_app_ready", "velro_gate_open ", "velro_window_ctl\t"):
            main.expect(name, {}, ("error", "Command %s not allowed by ACL" % name),
                        "a served name in other letters or with a blank is refused by the access table")

        main.expect("velro_app_ready", {}, ("ok", None), "the main window on the panel is the application's own page")
        main.expect("velro_gate_open", {}, ("ok", None), "the gate opens for the application's own page")
        main.expect("velro_gate_show", {}, ("ok", None), "velro_gate_show does the same")

        missing = "invalid args `url` for command `velro_open_app_window`: " \
                  "command velro_open_app_window missing required key url"
        main.expect("velro_open_app_window", {}, ("error", missing), "a required key that is missing")
        main.expect("velro_open_app_window", {"url": 5},
                    ("error", "invalid args `url` for command `velro_open_app_window`: "
                              "invalid type: integer `5`, expected a string"), "a key of the wrong JSON type")
        bytes_text = "invalid args `url` for command `velro_open_app_window`: command velro_open_app_window " \
                     "expected a value for key url but the IPC call used a bytes payload"
        outcome = main.step({"cmd": "velro_open_app_window", "bytes": [1, 2, 3]})
        check(outcome == dict(outcome, ok=False, error=bytes_text), "a bytes payload instead of arguments (%r)"
              % outcome.get("error"))
        for url, text in (("http://app.velro.example/app/orvik-hub", "foreign host refused"),
                          ("https://other.example/app/orvik-hub", "foreign host refused"),
                          ("https://velro.example/", "foreign host refused"),
                          ("/app/orvik-hub", "bad address"),
                          ("", "bad address")):
            main.expect("velro_open_app_window", {"url": url}, ("error", text), "another instance is refused")

        main.expect("velro_window_ctl", {},
                    ("error", "invalid args `op` for command `velro_window_ctl`: "
                              "command velro_window_ctl missing required key op"), "a window operation needs op")
        main.expect("velro_window_ctl", {"op": "close", "width": "wide"},
                    ("error", "invalid args `width` for command `velro_window_ctl`: "
                              "invalid type: string \"wide\", expected a number"),
                    "\"close\" with a width that is no number is refused before it closes anything")
        for op in ("frame", "Size", "", "maximise"):
            main.expect("velro_window_ctl", {"op": op}, ("error", "velro_window_ctl: unknown op"),
                        "an operation outside the table")

        main.expect("velro_open_window", {},
                    ("error", "invalid args `url` for command `velro_open_window`: "
                              "command velro_open_window missing required key url"), "a further window needs url")
        main.expect("velro_open_window", {"url": COMMANDS_PAGE, "label": ["a"]},
                    ("error", "invalid args `label` for command `velro_open_window`: "
                              "invalid type: sequence, expected a string"), "a label that is no string")
        for url, text in (("http://app.velro.example/app/orvik-hub", "velro_open_window: foreign host refused"),
                          ("https://www.velro.example/", "velro_open_window: foreign host refused"),
                          ("app.velro.example/app", "velro_open_window: bad address")):
            main.expect("velro_open_window", {"url": url}, ("error", text), "a further window is refused")
        check(labels(main) == ["main"], "none of the refused calls opened a window")
        check(shell.process.poll() is None, "and the shell runs on")
    finally:
        shell.stop()


def case_gate_elsewhere():
    shell, main = open_shell()
    try:
        window = shell.window()
        battle, other = open_battle_window(shell, main)
        before = (details(window), details(other))
        expect_not_own_page(battle, "a window that is not main")
        time.sleep(0.5)
        check((details(window), details(other)) == before and labels(main) == ["main", "velro-battle-1"],
              "and nothing was shown or changed")

        # A frame of another host of the platform inside the panel passes the access table, but
        # the window's address is not where the call comes from.
        main.step({"frame": "https://www.velro.example/app/orvik-hub/commands?id=frame"})
        frame = Page("frame")
        frame.load()
        expect_not_own_page(frame, "a frame of another host inside the panel")
        main.expect("velro_app_ready", {}, ("ok", None), "while the panel itself still is")

        main.step({"navigate": "https://www.velro.example/app/orvik-hub/commands?id=www"})
        www = Page("www")
        www.load()
        expect_not_own_page(www, "the main window on another host of the platform")
        time.sleep(0.5)
        check(labels(www) == ["main", "velro-battle-1"], "and no window was opened or closed")
    finally:
        shell.stop()


def case_window_ctl():
    shell, main = open_shell()
    try:
        window = shell.window()
        wait_details(window, "maximized", lambda d: d["maximized"])

        main.expect("velro_window_ctl", {"op": "fullscreen"}, ("ok", None), "fullscreen")
        d = wait_details(window, "fullscreen", lambda d: d["fullscreen"])
        check(d["width"] == d["screen_width"], "the window manager shows it fullscreen (%dx%d)" % (d["width"], d["height"]))
        check(main.value("plugin:window|is_fullscreen") is True, "and the framework says so")

        main.expect("velro_window_ctl", {"op": "size"}, ("ok", None), "size without width and height")
        d = wait_details(window, "1280x800, not fullscreen, not maximized", lambda d: (
            not d["fullscreen"] and not d["maximized"] and (d["width"], d["height"]) == (1280, 800) and centred(d)))
        check(centred(d), "a fullscreen, maximized window leaves both states and is 1280x800, centred (%r)" % d)
        check(main.value("plugin:window|inner_size") == {"width": 1280, "height": 800}
              and main.value("plugin:window|is_maximized") is False, "the framework sees the same size")

        main.expect("velro_window_ctl", {"op": "maximize"}, ("ok", None), "maximize")
        wait_details(window, "maximized", lambda d: d["maximized"])
        check(main.value("plugin:window|is_maximized") is True, "the window is maximized")
        main.expect("velro_window_ctl", {"op": "size", "width": 900, "height": 600.4}, ("ok", None), "size 900x600.4")
        d = wait_details(window, "900x600", lambda d: (d["width"], d["height"]) == (900, 600) and centred(d))
        check(not d["maximized"], "a maximized window is restored, resized and centred (%r)" % d)

        main.expect("velro_window_ctl", {"op": "frameless"}, ("ok", None), "frameless")
        wait_details(window, "frameless", lambda d: d["frame_top"] == 0 and d["frame_left"] == 0)
        check(main.value("plugin:window|is_decorated") is False, "the window has neither title bar nor borders")
        main.expect("velro_window_ctl", {"op": "framed"}, ("ok", None), "framed")
        d = wait_details(window, "framed", lambda d: d["frame_top"] > 0)
        check(main.value("plugin:window|is_decorated") is True, "title bar and borders are back (top %d)" % d["frame_top"])

        battle, other = open_battle_window(shell, main)
        wait_details(other, "focused", lambda d: d["active"])
        main.expect("velro_window_ctl", {"op": "front"}, ("ok", None), "front")
        wait_details(window, "focused", lambda d: d["active"])
        check(main.value("plugin:window|is_focused") is True and details(other)["active"] == 0,
              "the main window comes to the front and has the focus")

        battle.expect("velro_window_ctl", {"op": "size", "width": 100, "height": 100}, ("ok", None), "size 100x100")
        wait_details(other, "320x240", lambda d: (d["width"], d["height"]) == (320, 240))
        check(main.value("plugin:window|inner_size", {"label": "velro-battle-1"}) == {"width": 320, "height": 240},
              "a size below the smallest is 320x240")
        # A closing page may not live to report its answer: the window manager tells instead.
        battle.post({"cmd": "velro_window_ctl", "args": {"op": "close"}})
        wait_for("the second window to close", lambda: details(other) is None, 10)
        check(labels(main) == ["main"], "close: the calling window is gone, the main window stays")

        main.post({"cmd": "velro_window_ctl", "args": {"op": "close"}})
        code = shell.process.wait(10)
        check(code == 0, "closing the last window ends the shell with 0 (%d)" % code)
    finally:
        shell.stop()


def case_open_window():
    shell, main = open_shell(query="&started=elsewhere")
    port = PanelOnPort(8443)
    try:
        window = shell.window()
        main.expect("velro_open_window", {"url": COMMANDS_PAGE + "?id=g1", "label": "My Game!/é", "title": "g1"},
                    ("ok", None), "a window with a label to clean")
        load = Page("g1").load()
        check(labels(main) == ["main", "MyGame"], "the label keeps letters, digits, - and _ only (%r)" % labels(main))
        check(load["panel_url"] == BUILTIN_PANEL_URL and load["boot_lang"] == "(undefined)" and load["desktop"],
              "its page has the built-in panel address, no boot language, and the bridge (%r)" % load)
        check(main.value("plugin:window|inner_size", {"label": "MyGame"}) == {"width": 1280, "height": 800},
              "without width and height it is 1280x800")

        main.expect("velro_open_window", {"url": COMMANDS_PAGE + "?id=game", "label": "", "title": ""},
                    ("ok", None), "a window with an empty label")
        game = Page("game")
        game.load()
        check(labels(main)[-1] == "velro-game", "is labelled velro-game")
        check(main.value("plugin:window|title", {"label": "velro-game"}) == "", "an empty title stays empty")
        for name, args in (("tts_available", {}), ("velro_window_ctl", {"op": "maximize"}),
                           ("velro_app_ready", {}), ("plugin:window|inner_size", {})):
            game.expect(name, args, ("error", "Command %s not allowed by ACL" % name),
                        "the velro-game window's page is refused every command")
        check(game.step({"ping": True})["value"] == 0, "its bridge's speech probe is refused: a ping gets no pong")

        main.expect("velro_window_ctl", {"op": "front"}, ("ok", None), "the main window to the front")
        wait_details(window, "focused", lambda d: d["active"])
        main.expect("velro_open_window", {"url": COMMANDS_PAGE + "?id=unused", "label": "!?/ ", "title": "new"},
                    ("ok", None), "a label of punctuation only, which is open already")
        wait_for("the velro-game window to have the focus",
                 lambda: main.value("plugin:window|is_focused", {"label": "velro-game"}), 10)
        check(labels(main) == ["main", "MyGame", "velro-game"]
              and main.value("plugin:window|title", {"label": "velro-game"}) == "",
              "the open window is shown and focused, and keeps its title; no window is built")
        main.expect("velro_open_window", {"url": "https://other.example/", "label": "velro-game"},
                    ("error", "velro_open_window: foreign host refused"),
                    "an open label does not spare the address its checks")
        main.expect("velro_open_window", {"url": "http://app.velro.example/app/orvik-hub", "label": "x"},
                    ("error", "velro_open_window: foreign host refused"), "plain http on the panel host")

        main.expect("velro_open_window", {"url": COMMANDS_PAGE + "?id=long", "label": "a" * 60}, ("ok", None),
                    "a label of 60 letters")
        check(labels(main)[-1] == "a" * 48, "keeps its first 48")
        main.expect("velro_open_window", {"url": "https://app.velro.example:8443/app/orvik-hub",
                                          "label": "velro-battle-2", "width": 200, "height": 100},
                    ("ok", None), "the panel host on another port, 200x100")
        wait_for("the page on port 8443", lambda: [r for r in reports("load") if ":8443/" in r["href"]])
        check(main.value("plugin:window|inner_size", {"label": "velro-battle-2"}) == {"width": 480, "height": 360},
              "a further window is at least 480x360")
        check(main.value("plugin:window|title", {"label": "velro-battle-2"}) == "ولرو",
              "without a title it is titled ولرو")
    finally:
        shell.stop()
        port.shutdown()


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) != pid:
                continue
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                found.append((int(entry), f.read().split(b"\0")[:-1]))
        except (OSError, IndexError):
            continue
    return found


def case_app_window():
    port = PanelOnPort(8443)
    shell, main = open_shell()
    second = None
    try:
        main.expect("velro_open_app_window", {"url": "HTTPS://APP.Velro.EXAMPLE:8443/App/x?q=1#f"}, ("ok", None),
                    "another instance on the panel host, written in capitals, with a port")
        normalised = "https://app.velro.example:8443/App/x?q=1#f"
        program = os.path.realpath(shell_program).encode()

        def instance():
            return [c for c in children_of(shell.process.pid) if c[1][:1] == [program]]
        second = wait_for("the second instance", instance, 10)[0]
        check(second[1] == [program, normalised.encode()],
              "the shell's own program with one argument, the normalised address (%r)" % second[1])
        load = wait_for("the second instance's panel", lambda: [r for r in reports("load") if r["href"] == normalised])
        check(load[0]["panel_url"] == normalised, "which the new instance takes as its panel address")
        check(shell.process.poll() is None, "the first instance goes on")
    finally:
        if second:
            os.kill(second[0], 15)
        shell.stop()
        port.shutdown()


CASES = {
    "commands-dispatch": case_dispatch,
    "commands-gate-elsewhere": case_gate_elsewhere,
    "commands-window-ctl": case_window_ctl,
    "commands-open-window": case_open_window,
    "commands-app-window": case_app_window,
}

if __name__ == "__main__":
    run_cases(CASES)
