#!/usr/bin/env python3
"""End-to-end tests of the shell's shared sign-in: the start-up hand-off, the panel's sign-in
commands, the sign-out watch between two instances, and the command-line modes.

usage: signin_test.py SHELL X11_WINDOW CASE (inside the test sandbox; see shell_lib.py)

The record lives in the sandbox's real Secret Service and is seeded and read back with
secret-tool, as another app of the platform would. The fake web host answers the sign-in
endpoints as each case scripts them. The test panel (pages/app/orvik-hub/signin.html) takes its
commands one step at a time from the fake host and reports their answers.

With SIGNIN_TEST_DEBUG set, a run ends by printing the fake host's last requests and every log.
"""

import json
import os
import subprocess
import time
import urllib.parse

from shell_lib import *  # noqa: F401,F403

SERVICE = "example.velro.desktop.signin"
SIGNIN_DIR = os.path.join(os.environ["VELRO_SANDBOX_DIR"], "signin")
MARKER = os.path.join(SIGNIN_DIR, "signed-out-at")
LOCK = os.path.join(SIGNIN_DIR, "device.lock")
PAGE = PANEL + "/signin"

# Every secret of these runs carries SECRET, so that one scan of the logs finds any of them.
OLD_REFRESH = "rt-SECRET-old-0123456789"
NEW_REFRESH = "rt-SECRET-new-0123456789"
ACCESS = "at-SECRET-access"
TICKET = "tk-SECRET+/=~0123456789"
START_LINE = "[velro-signin] start: "

LOGS = []  # every output of the program in this case, scanned at the end


# The store, through secret-tool.

def seed(text):
    subprocess.run(["secret-tool", "store", "--label=seeded", "service", SERVICE, "username", "shared"],
                   input=text.encode("utf-16-le"), check=True)


def seed_record(refresh=OLD_REFRESH, user="u-1"):
    seed(json.dumps({"v": 1, "user_id": user, "refresh_token": refresh, "updated_at": 1}))


def stored():
    """The stored record as JSON text, or None."""
    found = subprocess.run(["secret-tool", "lookup", "service", SERVICE, "username", "shared"], capture_output=True)
    return found.stdout.decode("utf-16-le") if found.returncode == 0 and found.stdout else None


def stored_record():
    text = stored()
    return json.loads(text) if text else None


def clear_store():
    subprocess.run(["secret-tool", "clear", "service", SERVICE, "username", "shared"])


# The fake host.

def route(path, status=200, body=None, **extra):
    answer = {"method": extra.pop("method", "POST"), "path": path, "status": status}
    if body is not None:
        answer["body"] = body if isinstance(body, str) else json.dumps(body)
    answer.update(extra)
    control("/__control/route", answer)


def api_calls(path=None):
    return [r for r in requests() if r["path"].startswith("/api/") and (path is None or r["path"].split("?")[0] == path)]


def header(request, name):
    return next((v for k, v in request["headers"] if k.lower() == name.lower()), None)


def reset_host():
    control("/__control/reset")


# Programs.

def signin_env(extra=None):
    env = {"VELRO_SHARED_SIGNIN": "1", "VELRO_SIGNIN_DIR": SIGNIN_DIR}
    env.update(extra or {})
    return env


def start_shell(who="a", env=None, data=None):
    """A shell on the test panel, with its own browsing data when `data` names a folder."""
    extra = signin_env(env)
    if data:
        extra.update({"XDG_DATA_HOME": data + "/data", "XDG_CACHE_HOME": data + "/cache"})
    shell = Shell([PAGE + "?who=" + who], env=extra)
    LOGS.append(shell)
    return shell


def start_line(shell, timeout=30):
    def probe():
        return [line for line in shell.output().splitlines() if line.startswith(START_LINE)]
    return wait_for("the start-up log line", probe, timeout)


class Steps:
    """Hands the panel `who` one step at a time and collects the answers."""

    def __init__(self, who):
        self.who, self.count = who, 0

    def run(self, *calls, timeout=30):
        i = self.count
        self.count += 1
        route("/step/" + self.who, body={"i": i, "calls": [list(c) for c in calls]}, method="GET")
        try:
            found = wait_for("the answer of step %d" % i,
                             lambda: [r for r in reports("step") if r["who"] == self.who and r["i"] == i], timeout)
        finally:
            route("/step/" + self.who, status=404, body="none", method="GET")
        return found[0]["results"]

    def one(self, command, args=None, **kw):
        return self.run((command, args or {}), **kw)[0]

    def goto(self, address):
        i = self.count
        self.count += 1
        before = len(loads(self.who))
        route("/step/" + self.who, body={"i": i, "goto": address}, method="GET")
        wait_for("the panel at " + address, lambda: len(loads(self.who)) > before and loads(self.who)[-1]["href"] == address)


def loads(who):
    return [r for r in reports("load") if r.get("who") == who]


def cli(*args, env=None, timeout=30):
    environment = dict(os.environ, **signin_env(env))
    ended = subprocess.run([shell_program, *args], env=environment, capture_output=True, text=True, timeout=timeout)
    LOGS.append(ended.stdout + ended.stderr)
    return ended


def hold_lock():
    """device.lock as another live process holds it: fresh, so it stays live through a 3 s wait."""
    os.makedirs(SIGNIN_DIR, exist_ok=True)
    with open(LOCK, "w") as f:
        f.write("4242\n")


def write_marker(value):
    os.makedirs(SIGNIN_DIR, exist_ok=True)
    with open(MARKER, "w") as f:
        f.write("%d\n" % value)


def read_marker():
    try:
        with open(MARKER) as f:
            return int(f.read())
    except OSError:
        return 0


def watch_acted(shell):
    return "[velro-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall" in shell.output()


def activate(shell):
    """Gives the shell's main window the focus, as a click into it would."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(shell.process.pid)],
                           capture_output=True, text=True)
    window = found.stdout.split()[0]
    subprocess.run(["xdotool", "windowactivate", "--sync", window], check=True, timeout=10)


def scan_logs():
    for entry in LOGS:
        text = entry.output() if isinstance(entry, Shell) else entry
        for secret in ("SECRET", "Bearer", "ticket="):
            if secret in text:
                line = next(l for l in text.splitlines() if secret in l)
                raise AssertionError("a secret (%s) reached the log: %r" % (secret, line))
    check(LOGS != [], "no refresh token, access token, ticket or bearer header in any log line (%d runs)" % len(LOGS))


def stop_all():
    for entry in LOGS:
        if isinstance(entry, Shell):
            entry.stop()


# The start-up hand-off.

def handoff_rows(rows):
    """Each row: (what, seed, routes, expected word, expected stored refresh token or None)."""
    for what, seed_it, routes, word, left in rows:
        reset_host()
        clear_store()
        if seed_it:
            seed_it()
        for args in routes:
            route(*args[:3], **(args[3] if len(args) > 3 else {}))
        # A marker from before the start: the watch must never take it for a sign-out elsewhere.
        marker = read_marker() + 1000
        write_marker(marker)
        shell = start_shell(who="h")
        try:
            lines = start_line(shell)
            check(lines == [START_LINE + "own sign-in (%s)" % word], "%s: %r" % (what, lines))
            record = stored_record()
            check((record and record["refresh_token"]) == left,
                  "%s: the store then holds %s" % (what, left or "no record"))
            wait_for("the panel", lambda: loads("h"))
            check(loads("h")[0]["href"] == PAGE + "?who=h", "%s: the window opens on panel_url" % what)
            time.sleep(2)  # one poll of the watch
            check(not watch_acted(shell), "%s: the marker found at start counts as seen" % what)
        finally:
            shell.stop()


REFRESHED = {"token": ACCESS, "refreshToken": NEW_REFRESH}


def case_handoff_local():
    handoff_rows([
        ("no record", None, [], "no-record", None),
        ("a record that breaks the rules", lambda: seed('{"v":2,"user_id":"u","refresh_token":"%s"}' % OLD_REFRESH),
         [], "no-record", OLD_REFRESH),
        ("a renewed refresh token too short for a record", seed_record,
         [("/api/auth/refresh", 200, {"token": ACCESS, "refreshToken": "short"})], "no-vault", OLD_REFRESH),
    ])
    check(not api_calls("/api/sso/ticket"), "no ticket is asked for without a renewed record")
    reset_host()
    clear_store()
    shell = start_shell(who="n")
    try:
        start_line(shell)
        check(api_calls() == [], "no record: no web call at all")
    finally:
        shell.stop()
    # Another process holds the lock for longer than the wait (fresh: it never turns stale).
    reset_host()
    seed_record()
    write_marker(read_marker() + 1000)
    hold_lock()
    shell = start_shell(who="b")
    try:
        began = time.time()
        lines = start_line(shell)
        check(lines == [START_LINE + "own sign-in (busy)"], "a lock held elsewhere: busy (%r)" % lines)
        check(api_calls() == [] and stored_record()["refresh_token"] == OLD_REFRESH,
              "no web call, the record untouched")
        check(os.path.exists(LOCK), "the other holder's lock is left alone")
        check(time.time() - began >= 2.9, "after the 3 s wait")
        os.remove(LOCK)
        wait_for("the panel", lambda: loads("b"))
        time.sleep(2)
        check(not watch_acted(shell), "busy too: the marker found at start counts as seen")
    finally:
        shell.stop()
    scan_logs()


def case_handoff_refused():
    handoff_rows([
        ("refresh 401", seed_record, [("/api/auth/refresh", 401, "{}")], "refused", None),
        ("refresh 403", seed_record, [("/api/auth/refresh", 403, "{}")], "refused", None),
        ("ticket 403 after a refresh", seed_record,
         [("/api/auth/refresh", 200, REFRESHED), ("/api/sso/ticket", 403, "{}")], "refused", None),
    ])
    scan_logs()


def case_handoff_offline():
    handoff_rows([
        ("refresh 500", seed_record, [("/api/auth/refresh", 500, "{}")], "offline", OLD_REFRESH),
        ("refresh unreachable", seed_record, [("/api/auth/refresh", 200, "{}", {"close": True})], "offline", OLD_REFRESH),
        ("a refresh reply without refreshToken", seed_record, [("/api/auth/refresh", 200, {"token": ACCESS})],
         "offline", OLD_REFRESH),
        ("a refresh reply with a number for refreshToken", seed_record,
         [("/api/auth/refresh", 200, {"token": ACCESS, "refreshToken": 7})], "offline", OLD_REFRESH),
        ("a ticket call that times out", seed_record,
         [("/api/auth/refresh", 200, REFRESHED), ("/api/sso/ticket", 200, {"ticket": TICKET}, {"delay_ms": 9000})],
         "offline", NEW_REFRESH),
    ])
    scan_logs()


def case_handoff_success():
    seed_record()
    write_marker(1234)
    route("/api/auth/refresh", 200, REFRESHED)
    route("/api/sso/ticket", 200, {"ticket": TICKET})
    # The host signs the browser in and sends it on to the panel's own path.
    route("/api/sso/session", 302, "", method="GET",
          headers={"Location": "/app/orvik-hub/signin?who=a", "Set-Cookie": "session=signed-in; Path=/; Secure"})
    shell = start_shell(who="a")
    try:
        lines = start_line(shell)
        check(lines == [START_LINE + "shared session \u2192 ticket hand-off"], "the log says the hand-off was used")
        load = wait_for("the panel after the hand-off", lambda: loads("a"))[0]
        check(load["href"] == PAGE + "?who=a" and "session=signed-in" in load["cookie"],
              "the host signs the page in and redirects to the panel")
        check(load["panel_url"] == PAGE + "?who=a", "__VL_PANEL_URL stays panel_url")
        session = api_calls("/api/sso/session")
        expected = "/api/sso/session?ticket=%s&next=%s" % (
            urllib.parse.quote(TICKET, safe="~"), urllib.parse.quote("/app/orvik-hub/signin?who=a", safe="~"))
        check([r["path"] for r in session] == [expected], "the window lands on the session address (%s)"
              % [r["path"] for r in session])
        refresh = api_calls("/api/auth/refresh")
        check([json.loads(r["body"]) for r in refresh] == [{"refreshToken": OLD_REFRESH}], "the record is renewed")
        ticket = api_calls("/api/sso/ticket")
        check(header(ticket[0], "Authorization") == "Bearer " + ACCESS, "the ticket is minted with the new access token")
        record = stored_record()
        check(record["user_id"] == "u-1" and record["refresh_token"] == NEW_REFRESH and record["v"] == 1,
              "the store holds the renewed record")
        time.sleep(2)
        check(not watch_acted(shell), "the marker found at start counts as seen")
    finally:
        shell.stop()
    scan_logs()


# The commands.

SESSION = {"user": {"id": "u-2"}, "token": "at-SECRET-fresh", "refreshToken": "rt-SECRET-shared-0123456789"}


def case_commands():
    clear_store()
    shell = start_shell(who="c")
    try:
        start_line(shell)
        steps = Steps("c")
        check(steps.one("velro_signin_state") == {"ok": True, "value": {"signed_in": False}}, "state: no record")

        hold_lock()  # a blank token must fail before the lock: with the lock busy it would say "busy"
        answer = steps.one("velro_signin_mint", {"access": " \t "})
        check(answer == {"ok": False, "error": "bad-token"}, "mint with a blank token: bad-token (%r)" % answer)
        answer = steps.one("velro_signin_share", {"ticket": ""})
        check(answer == {"ok": False, "error": "bad-ticket"}, "share with an empty ticket: bad-ticket (%r)" % answer)
        check(api_calls() == [], "and no request is made")
        os.remove(LOCK)

        route("/api/sso/ticket", 200, {"ticket": TICKET})
        route("/api/sso/client-session", 200, SESSION)
        answer = steps.one("velro_signin_mint", {"access": ACCESS})
        check(answer == {"ok": True, "value": True}, "mint: true (%r)" % answer)
        text = stored()
        check(text is not None and text.startswith('{"v":1,"user_id":"u-2","refresh_token":"rt-SECRET-shared-0123456789","updated_at":'),
              "the record is in the store, read back with secret-tool")
        check(header(api_calls("/api/sso/ticket")[0], "Authorization") == "Bearer " + ACCESS
              and json.loads(api_calls("/api/sso/client-session")[0]["body"]) == {"ticket": TICKET},
              "the access token mints a ticket, which is exchanged")
        check(steps.one("velro_signin_state") == {"ok": True, "value": {"signed_in": True}}, "state: signed in")

        for what, status, body, word in [
            ("401", 401, "{}", "refused"),
            ("500", 500, "{}", "unavailable"),
            ("a reply without a ticket", 200, "[]", "bad-reply"),
        ]:
            route("/api/sso/ticket", status, body)
            answer = steps.one("velro_signin_mint", {"access": ACCESS})
            check(answer == {"ok": False, "error": word}, "mint, ticket call %s: %s (%r)" % (what, word, answer))
        route("/api/sso/ticket", 200, {"ticket": TICKET})
        route("/api/sso/client-session", 200, dict(SESSION, user={"id": "u.dot"}))
        answer = steps.one("velro_signin_mint", {"access": ACCESS})
        check(answer == {"ok": False, "error": "no-vault"}, "a session that makes no valid record: no-vault (%r)" % answer)
        check(stored() == text, "failed mints leave the record as it was")

        route("/api/sso/client-session", 200, dict(SESSION, refreshToken="rt-SECRET-adopted-0123456789"))
        answer = steps.one("velro_signin_share", {"ticket": TICKET})
        check(answer == {"ok": True, "value": True} and stored_record()["refresh_token"] == "rt-SECRET-adopted-0123456789",
              "share: the ticket's session becomes the record")
        route("/api/sso/client-session", 403, "{}")
        answer = steps.one("velro_signin_share", {"ticket": TICKET})
        check(answer == {"ok": False, "error": "refused"} and stored_record() is not None,
              "share refused: refused, the record unchanged")

        answer = steps.one("velro_signin_mint", {})
        check(not answer["ok"] and "access" in answer["error"], "mint without access: the framework's rejection")
        log = shell.output()
        for line in ("mint: bad-token", "adopt: bad-ticket", "mint: shared record written", "mint: refused",
                     "mint: unavailable", "mint: bad-reply", "mint: no-vault", "adopt: shared record written",
                     "adopt: refused"):
            check("[velro-signin] %s\n" % line in log, "the job logs %r" % line)

        # velro_signin_forget does not note the marker it writes: this app's own watch then acts.
        answer = steps.one("velro_signin_forget")
        check(answer == {"ok": True, "value": True} and stored() is None, "forget: true, the record is gone")
        logout = api_calls("/api/auth/logout")
        check([r["body"] for r in logout] == ['{"everywhere":true,"refreshToken":"rt-SECRET-adopted-0123456789"}'],
              "the logout body, everywhere first (%r)" % [r["body"] for r in logout])
        check(read_marker() > 0, "the marker is advanced")
        wait_for("this app's watch", lambda: watch_acted(shell), 5)
        wait_for("panel_url again", lambda: len(loads("c")) >= 2, 10)
        check(loads("c")[-1]["cookie"] == "", "its cookies are cleared and panel_url is loaded")

        route("/step/c", status=404, body="none", method="GET")
        answer = steps.one("velro_signin_forget")
        check(answer == {"ok": True, "value": False} and "[velro-signin] forget: no record\n" in shell.output(),
              "forget without a record: false")

        # The host unreachable: the record still goes.
        seed_record()
        route("/api/auth/logout", 200, "{}", close=True)
        answer = steps.one("velro_signin_forget")
        check(answer == {"ok": True, "value": True} and stored() is None, "forget with the host unreachable: the record is removed")
    finally:
        shell.stop()
    scan_logs()


def case_commands_here():
    seed_record()
    shell = start_shell(who="f")
    try:
        start_line(shell)
        reset_host()  # forget the hand-off's own call
        steps = Steps("f")
        # The own page is the main window on https on the panel's host; api.velro.example is not.
        other = "https://api.velro.example/app/orvik-hub/signin?who=f"
        steps.goto(other)
        results = steps.run(("velro_signin_state", {}), ("velro_signin_mint", {"access": ACCESS}),
                            ("velro_signin_share", {"ticket": TICKET}), ("velro_signin_forget_here", {}))
        check(all(r == {"ok": False, "error": "no"} for r in results), "from a page that is not the own page: no (%r)" % results)
        check(stored_record() is not None and api_calls() == [], "and nothing happens")
        steps.goto(PAGE + "?who=f")
        marker = read_marker()
        # Its answer may not reach the page, which is navigated away: the effects tell.
        route("/step/f", body={"i": steps.count, "calls": [["velro_signin_forget_here", {}]]}, method="GET")
        wait_for("the built-in panel", lambda: [r for r in reports("load") if r["href"] == BUILTIN_PANEL_URL], 15)
        route("/step/f", status=404, body="none", method="GET")
        log = shell.output()
        check(stored() is None and read_marker() > marker, "forget_here signs the device out")
        check(log.index("[velro-signin] forget: record removed") < log.index("[velro-signin] forget: this app clears its cookies now"),
              "logs the job's line, then that it clears its cookies")
        time.sleep(2)
        check(not watch_acted(shell), "its own sign-out does not trigger its own watch")
    finally:
        shell.stop()
    scan_logs()


def case_commands_off():
    seed_record()
    shell = start_shell(who="o", env={"VELRO_SHARED_SIGNIN": "0"})
    try:
        check(start_line(shell) == [START_LINE + "off"], "switch off: start: off")
        steps = Steps("o")
        results = steps.run(("velro_signin_state", {}), ("velro_signin_mint", {"access": ACCESS}),
                            ("velro_signin_share", {"ticket": TICKET}), ("velro_signin_forget", {}))
        check(results == [{"ok": True, "value": {"signed_in": False}}] + [{"ok": True, "value": False}] * 3,
              "state false with a record, the jobs false (%r)" % results)
        check(api_calls() == [] and not os.path.exists(SIGNIN_DIR) and stored_record() is not None,
              "no job ran: no request, no lock file, the record kept")
        route("/step/o", body={"i": steps.count, "calls": [["velro_signin_forget_here", {}]]}, method="GET")
        wait_for("the built-in panel", lambda: [r for r in reports("load") if r["href"] == BUILTIN_PANEL_URL], 15)
        route("/step/o", status=404, body="none", method="GET")
        check("[velro-signin] forget: this app clears its cookies now\n" in shell.output(),
              "forget_here with the switch off still logs, clears and loads the built-in panel")
        check(not [l for l in shell.output().splitlines() if l.startswith("[velro-signin] mint") or l.startswith("[velro-signin] forget: no")],
              "no job line")
    finally:
        shell.stop()
    scan_logs()


# Two instances.

def case_watch():
    clear_store()
    folder = os.environ["VELRO_SANDBOX_DIR"]
    a = start_shell(who="a", data=folder + "/a")
    b = start_shell(who="b", data=folder + "/b")
    try:
        start_line(a)
        start_line(b)
        wait_for("both panels", lambda: loads("a") and loads("b"))
        time.sleep(0.5)
        # b signs the device out and clears itself; a notices through the marker.
        route("/step/b", body={"i": 0, "calls": [["velro_signin_forget_here", {}]]}, method="GET")
        signed_out = time.time()
        wait_for("a's watch", lambda: watch_acted(a), 5)
        noticed = time.time() - signed_out
        check(noticed <= 2.5, "the other instance notices within about 1.5 s (%.2f s)" % noticed)
        wait_for("a on panel_url again", lambda: len(loads("a")) >= 2, 10)
        check(loads("a")[-1]["href"] == PAGE + "?who=a" and loads("a")[-1]["cookie"] == "",
              "it clears its cookies and loads panel_url")
        route("/step/b", status=404, body="none", method="GET")
        time.sleep(2)
        check(not watch_acted(b), "b's own forget_here does not trigger b's watch")

        # Smaller or deleted markers do nothing; a later one must exceed the largest seen.
        seen = read_marker()
        for what, action in [("rewritten smaller", lambda: write_marker(seen - 10_000)),
                             ("deleted", lambda: os.remove(MARKER))]:
            action()
            time.sleep(2)
            check(a.output().count("signed out elsewhere") == 1 and not watch_acted(b), "a marker %s does nothing" % what)
        activate(b)
        write_marker(seen + 1)
        wait_for("both watches", lambda: a.output().count("signed out elsewhere") == 2 and watch_acted(b), 5)
        polled = time.time()
        check(True, "a larger marker is acted on by both")

        # That was a's 1.5 s poll; its next one is about 1.4 s away. A focus gain checks at once.
        time.sleep(0.2)
        write_marker(seen + 2)
        activate(a)
        wait_for("a's check on the focus gain", lambda: a.output().count("signed out elsewhere") == 3, 5)
        check(time.time() - polled < 1.1, "on a focus gain the check runs at once (%.2f s after the last poll)"
              % (time.time() - polled))

        # a's main window closes while another window of a stays open: the watcher's next check
        # finds no web view and the thread ends, so a later sign-out elsewhere leaves a alone.
        steps = Steps("a")
        opened = steps.one("velro_open_window", {"url": PANEL + "/signin?who=a2", "label": "other"})
        check(opened == {"ok": True, "value": None}, "a opens a second window")
        route("/step/a", body={"i": steps.count, "calls": [["velro_window_ctl", {"op": "close"}]]}, method="GET")
        time.sleep(3.5)  # two polls of the watcher: the first after the close ends it
        write_marker(seen + 3)
        time.sleep(3.5)
        check(a.process.poll() is None, "a still runs with its other window")
        check(a.output().count("signed out elsewhere") == 3,
              "with the main window gone, a's watcher has ended: a new marker is not acted on")
    finally:
        a.stop()
        b.stop()
    scan_logs()


# Jobs at once.

def job_lines(shells):
    return [line for shell in shells for line in shell.output().splitlines()
            if line.startswith(("[velro-signin] mint: ", "[velro-signin] adopt: ", "[velro-signin] forget: "))
            and "clears its cookies" not in line]


def case_concurrent():
    """Mints, shares and forgets from two instances at once: the lock lets one job at a time make
    its web calls, the store never holds a torn record, and no lock file is left behind. A forget
    makes the watches reload the panels, which may lose a page's answers; every job still writes
    its one log line, so the log tells when a round is over and how each job ended."""
    folder = os.environ["VELRO_SANDBOX_DIR"]
    clear_store()
    shells = [start_shell(who=w, data=folder + "/" + w) for w in ("p", "q")]
    try:
        for shell in shells:
            start_line(shell)
        wait_for("both panels", lambda: loads("p") and loads("q"))
        reset_host()
        slow = {"delay_ms": 150}
        route("/api/sso/ticket", 200, {"ticket": TICKET}, **slow)
        route("/api/sso/client-session", 200, SESSION, **slow)
        route("/api/auth/logout", 200, "{}", **slow)
        calls = [["velro_signin_mint", {"access": ACCESS}], ["velro_signin_share", {"ticket": TICKET}],
                 ["velro_signin_mint", {"access": ACCESS}], ["velro_signin_forget", {}]]
        for round_ in range(3):
            for w in ("p", "q"):
                route("/step/" + w, body={"i": round_, "calls": calls}, method="GET")
            wait_for("round %d's jobs" % round_, lambda: len(job_lines(shells)) >= 8 * (round_ + 1), 60)
            for w in ("p", "q"):
                route("/step/" + w, status=404, body="none", method="GET")
            text = stored()
            check(text is None or json.loads(text)["refresh_token"] == SESSION["refreshToken"],
                  "round %d: the store holds no record or a whole one" % round_)
            check(not os.path.exists(LOCK), "round %d: no lock file is left" % round_)
        lines = job_lines(shells)
        endings = sorted(set(line.split("] ", 1)[1] for line in lines))
        check(len(lines) == 24 and set(endings) <= {"mint: shared record written", "adopt: shared record written",
                                                  "mint: busy", "adopt: busy", "forget: busy",
                                                  "forget: record removed", "forget: no record"},
              "24 jobs, each ended with one line (%r)" % endings)
        # One holder at a time: a job's calls are never interleaved with another's, and a job's
        # first call comes only after the previous job's last call was answered.
        jobs, current = [], None
        for r in sorted(api_calls(), key=lambda r: r["time"]):
            path = r["path"]
            follows = current is not None and current[-1]["path"] == "/api/sso/ticket" and path == "/api/sso/client-session"
            if follows:
                current.append(r)
            else:
                current = [r]
                jobs.append(current)
        overlaps = [(a[-1]["path"], b[0]["path"]) for a, b in zip(jobs, jobs[1:]) if b[0]["time"] < a[-1]["time"] + 0.14]
        check(len(jobs) >= 6 and overlaps == [], "%d jobs' web calls, none while another job held the lock (%r)"
              % (len(jobs), overlaps))
    finally:
        for shell in shells:
            shell.stop()
    scan_logs()


# The command-line modes.

def case_cli():
    env_plain = {k: v for k, v in os.environ.items() if not k.startswith("WEBKIT_DISABLE_")}
    clear_store()
    rows = [
        ("state, no record", None, ["--velro-signin-state"], {}, 0, "shared sign-in: signed out\n", ""),
        ("state, a record", seed_record, ["--velro-signin-state"], {}, 0, "shared sign-in: signed in\n", ""),
        ("state, switch off", seed_record, ["--velro-signin-state"], {"VELRO_SHARED_SIGNIN": "0"}, 0,
         "shared sign-in: signed in\n", ""),
        ("state, a record that breaks the rules", lambda: seed('{"v":1,"user_id":"u 1","refresh_token":"%s"}' % OLD_REFRESH),
         ["x", "--velro-signin-state"], {}, 0, "shared sign-in: signed out\n", ""),
        ("state, the store unreachable", seed_record, ["--velro-signin-state"],
         {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}, 0, "shared sign-in: signed out\n", ""),
        ("both switches", seed_record, ["--velro-signout", "--velro-signin-state"], {}, 0, "shared sign-in: signed in\n", ""),
        ("sign-out, a record", seed_record, [PANEL, "--velro-signout"], {}, 0,
         "shared sign-in: signed out (record removed)\n", ""),
        ("sign-out, no record", None, ["--velro-signout"], {"VELRO_SHARED_SIGNIN": "0"}, 0,
         "shared sign-in: signed out (no record)\n", ""),
        ("sign-out, an invalid record", lambda: seed("[]"), ["--velro-signout"], {}, 0,
         "shared sign-in: signed out (no record)\n", ""),
        ("sign-out, the store unreachable", seed_record, ["--velro-signout"],
         {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}, 2, "", "shared sign-in: sign-out failed (no-vault)\n"),
    ]
    for what, seed_it, args, env, code, out, err in rows:
        reset_host()
        clear_store()
        if seed_it:
            seed_it()
        before = read_marker()
        ended = cli(*args, env=env)
        check((ended.returncode, ended.stdout, ended.stderr) == (code, out, err),
              "%s: exit %d, %r %r" % (what, ended.returncode, ended.stdout, ended.stderr))
        if "--velro-signin-state" in args:
            check(read_marker() == before and (seed_it is None) == (stored() is None) and api_calls() == [],
                  "%s: the state mode reads only" % what)
        elif code == 0:
            check(stored() is None and read_marker() > before, "%s: the record is gone, the marker advanced" % what)
            sent = len(api_calls("/api/auth/logout"))
            check(sent == (1 if seed_it is seed_record else 0), "%s: %d logout request(s)" % (what, sent))
        check(not [r for r in requests() if r["method"] == "GET"], "%s: no window opens" % what)
    reset_host()
    seed_record()
    ended = cli("--velro-signout")
    check([r["body"] for r in api_calls("/api/auth/logout")] == ['{"everywhere":true,"refreshToken":"%s"}' % OLD_REFRESH],
          "the sign-out asks the host to end the record's sessions everywhere")

    # The host unreachable: removed anyway, after the client's limit.
    seed_record()
    route("/api/auth/logout", 200, "{}", delay_ms=20000)
    began = time.time()
    ended = cli("--velro-signout")
    check((ended.returncode, ended.stdout) == (0, "shared sign-in: signed out (record removed)\n") and stored() is None,
          "the host not answering: the record is removed anyway (%.1f s)" % (time.time() - began))

    # The lock held by another process for longer than the 3 s wait.
    reset_host()
    seed_record()
    hold_lock()
    began = time.time()
    ended = cli("--velro-signout")
    waited = time.time() - began
    check((ended.returncode, ended.stdout, ended.stderr) == (2, "", "shared sign-in: sign-out failed (busy)\n"),
          "a busy lock: busy on standard error, exit 2 (%r)" % ended.stderr)
    check(waited >= 2.9 and stored_record() is not None and api_calls() == [], "after the wait, the record untouched")
    os.remove(LOCK)

    # Without standard streams the lines are lost and the exit code alone tells the outcome.
    seed_record()
    for args, code in ((["--velro-signin-state"], 0), (["--velro-signout"], 0), (["--velro-signout"], 0)):
        ended = subprocess.run(["sh", "-c", 'exec "$0" "$@" >&- 2>&-', shell_program, *args],
                               env=dict(os.environ, **signin_env()), timeout=30)
        check(ended.returncode == code, "%s with no standard streams: exit %d" % (args[0], ended.returncode))
    check(stored() is None, "and the sign-out was done")

    # Not a switch: the windowed start goes on.
    seed_record()
    for arg in ("--VELRO-SIGNOUT", "--velro-signout=1", " --velro-signout"):
        reset_host()
        shell = Shell([arg], env=signin_env())
        LOGS.append(shell)
        try:
            wait_for("the panel", lambda: reports("load"))
            check(stored_record() is not None, "%r is not a switch: the window opens, the record stays" % arg)
        finally:
            shell.stop()
    scan_logs()


CASES = {
    "signin-handoff-local": case_handoff_local,
    "signin-handoff-refused": case_handoff_refused,
    "signin-handoff-offline": case_handoff_offline,
    "signin-handoff-success": case_handoff_success,
    "signin-commands": case_commands,
    "signin-commands-here": case_commands_here,
    "signin-commands-off": case_commands_off,
    "signin-watch": case_watch,
    "signin-concurrent": case_concurrent,
    "signin-cli": case_cli,
}

if __name__ == "__main__":
    try:
        run_cases(CASES)
    finally:
        if os.environ.get("SIGNIN_TEST_DEBUG"):
            for r in requests()[-40:]:
                print(r["method"], r["host"], r["path"], r["body"][:200])
            for entry in LOGS:
                print(entry.output() if isinstance(entry, Shell) else entry)
        stop_all()
