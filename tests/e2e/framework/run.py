#!/usr/bin/env python3
"""End-to-end checks of the web-view framework, run inside the sandbox.

run.py PROGRAM SCENARIO: starts the framework's test program on the scenario's page, collects the
NOTE and REPORT lines it prints, and compares them with what the framework must answer.
"""

import json
import os
import subprocess
import sys

HOST = "https://app.velro.example/framework"
PAGES = os.path.join(os.environ.get("VELRO_SOURCE_DIR", "."), "tests/e2e/pages/framework")
failures = []


def run(program, url, timeout=60):
    """Runs the program once; answers (notes, report)."""
    try:
        done = subprocess.run([program, url, PAGES], capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired as expired:
        sys.stderr.write((expired.stderr or b"").decode(errors="replace") if isinstance(expired.stderr, bytes) else (expired.stderr or ""))
        raise SystemExit(f"the test program did not finish within {timeout}s on {url}")
    notes, report = [], None
    for line in done.stdout.splitlines():
        tag, _, rest = line.partition(" ")
        if tag == "NOTE":
            notes.append(json.loads(rest))
        elif tag == "REPORT":
            report = json.loads(rest)
    if report is None:
        sys.stderr.write(done.stdout + done.stderr)
        raise SystemExit(f"no report from {url} (exit {done.returncode})")
    if done.returncode != 0:
        failures.append(f"exit code {done.returncode} on {url}")
    return notes, report


def expect(what, got, wanted):
    if got != wanted:
        failures.append(f"{what}: got {json.dumps(got)}, wanted {json.dumps(wanted)}")


def refused(command):
    return {"err": f"Command {command} not allowed by ACL"}


def ipc(program):
    notes, r = run(program, f"{HOST}/ipc.html")
    expect("echo", r.get("echo"), {"ok": {"a": 1, "s": "x"}})
    expect("fail", r.get("fail"), {"err": "boom"})
    expect("name outside the capability", r.get("acl_unknown"), refused("not_in_capability"))
    expect("name in capitals", r.get("acl_case"), refused("ECHO"))
    expect("core command outside core:default", r.get("acl_core_close"), refused("plugin:window|close"))
    expect("permitted name without handler", r.get("not_found"), {"err": "Command nohandler not found"})
    expect("missing key", r.get("missing"),
           {"err": "invalid args `text` for command `read_args`: command read_args missing required key text"})
    expect("negative integer", r.get("negative"),
           {"err": "invalid args `total` for command `read_args`: invalid value: integer `-1`, expected a non-negative integer"})
    expect("arguments read", r.get("args_ok"), {"ok": {"text": "t", "total": 5, "rate": 0.5, "lang": None}})
    expect("bytes payload", r.get("bytes"), {"ok": {"bytes": 3}})
    expect("bytes to a keyed reader", r.get("bytes_to_keyed"),
           {"err": "invalid args `text` for command `read_args`: command read_args expected a value for key text but the IPC call used a bytes payload"})
    expect("call without key", r.get("no_key"), {"status": 400, "body": json.dumps("the ipc call carries no invocation key")})
    expect("call with a wrong key", r.get("wrong_key"), {"status": 400, "body": json.dumps("the ipc call carries a wrong invocation key")})
    expect("app service", r.get("app_name"), {"ok": "framework-e2e"})
    expect("empty command name", r.get("empty_name"), {"err": "the ipc call names no command"})
    expect("oversized body", r.get("oversized"), {"err": "the ipc request body is larger than 67108864 bytes"})
    expect("a call after the oversized one", r.get("after_oversized"), {"ok": {"still": "fine"}})
    expect("name that is not UTF-8", r.get("not_utf8"),
           {"status": 400, "body": json.dumps("Command \ufffd not allowed by ACL", ensure_ascii=False)})
    expect("a call after the name that is not UTF-8", r.get("after_not_utf8"), {"ok": {"still": "alive"}})
    expect("name that cannot be encoded", r.get("lone_surrogate"), "rejected")
    expect("blocking jobs", r.get("blocking"), {"ok": {"value": 42, "failure": "blocking job failed: no disk"}})
    expect("async answer after later sync ones", r.get("order"), ["quick", "quick", "quick", "slow"])
    expect("emitted event", r.get("event"), {"n": 5})
    expect("page event round trip", r.get("page_event"), {"m": 1})
    expect("current address from a task", r.get("current_url"), {"ok": f"{HOST}/ipc.html"})
    frames = {n["name"]: n for n in notes}
    expect("cross-origin iframe", frames.get("iframe_other", {}).get("echo"), refused("echo"))
    expect("cross-origin iframe has the page API", frames.get("iframe_other", {}).get("has_api"), True)
    expect("iframe on an admitted origin", frames.get("iframe_allowed", {}).get("echo"), {"ok": {"from": "iframe_allowed"}})


def local(program):
    notes, r = run(program, "app:local.html")
    expect("local origin", r.get("origin"), "app://localhost")
    expect("local page in main", r.get("echo"), {"ok": {"local": True}})
    expect("event to a local page", r.get("event"), {"local": 1})
    expect("open windows", [r.get("open"), r.get("open_tool"), r.get("open_percent")], [{"ok": None}] * 3)
    expect("window list", r.get("windows"), {"ok": ["main", "guest", "tool-1", "tool-2"]})
    windows = {n["name"]: n for n in notes}
    expect("window outside the capability", windows.get("guest", {}).get("echo"), refused("echo"))
    expect("window matching a label glob", windows.get("tool-1", {}).get("echo"), {"ok": {"local": True}})
    expect("window on an address with a lone %", windows.get("tool-2", {}).get("echo"), {"ok": {"from": "tool-2"}})


def lifecycle(program):
    # A page that leaves while its asynchronous call is still running: the late answer is
    # dropped quietly and the next page works.
    done = subprocess.run([program, f"{HOST}/leave.html", PAGES], capture_output=True, text=True, timeout=60)
    expect("late answer after the page left", [line for line in done.stdout.splitlines() if line.startswith("REPORT")],
           ['REPORT {"after":{"ok":{"after":true}}}'])
    criticals = [line for line in done.stderr.splitlines() if "CRITICAL" in line]
    expect("engine complaints", criticals, [])
    # The loop ends with its last window, with code 0.
    done = subprocess.run([program, "app:local.html?then=close", PAGES], capture_output=True, text=True, timeout=60)
    notes = [line for line in done.stdout.splitlines() if line.startswith("NOTE ")]
    expect("closing every window ends the loop", [done.returncode, len(notes) >= 1, "REPORT" in done.stdout], [0, True, False])
    # A failing setup routine ends the start with the framework's text.
    done = subprocess.run([program, "https://", PAGES], capture_output=True, text=True, timeout=60)
    line = next((l for l in done.stderr.splitlines() if l.startswith("Failed to setup app")), "")
    expect("setup failure", [done.returncode, line.startswith("Failed to setup app: error encountered during setup hook: ")], [1, True])


def window(program):
    _, r = run(program, f"{HOST}/window.html")
    ok = {"ok": None}
    expect("title", r.get("title"), {"ok": "framework e2e"})
    for op in ("maximize", "unmaximize", "size", "fullscreen", "unfullscreen", "frameless", "framed"):
        expect(f"{op} answer", r.get(op), ok)
    expect("maximized", r.get("maximized"), True)
    expect("unmaximized", r.get("unmaximized"), False)
    expect("inner size", r.get("inner_size"), {"width": 640, "height": 480})
    expect("fullscreen", r.get("fullscreened"), True)
    expect("left fullscreen", r.get("unfullscreened"), False)
    expect("frameless", r.get("decorated"), False)
    expect("framed", r.get("redecorated"), True)
    expect("unknown op", r.get("unknown"), {"err": "window_op: unknown op"})
    expect("query of a missing window", r.get("other_window"), {"err": "window not found: nope"})
    expect("focus moves to a new window and back", [r.get("focused_before"), r.get("lost_focus"), r.get("front"), r.get("regained_focus")],
           [True, False, ok, True])
    expect("focus events", r.get("focus_events"), [False, True])


def storage(program):
    _, first = run(program, f"{HOST}/storage.html?step=set")
    expect("set", first, {"cookie": "kept=yes", "stored": "yes"})
    _, second = run(program, f"{HOST}/storage.html?step=clear")
    expect("after a restart", second.get("before"), {"cookie": "kept=yes", "stored": "yes"})
    expect("clear answer", second.get("clear"), {"ok": None})
    expect("cookie right after clearing", second.get("after"), {"cookie": ""})
    _, third = run(program, f"{HOST}/storage.html?step=look")
    expect("after clearing and a restart", third.get("before"), {"cookie": "", "stored": None})


def long_names(program):
    # A cross-origin frame sends 96 command names of 1 MiB that no table knows (48 distinct); a
    # program that kept them, or their refusals, would hold about 100 MiB more. The program's own
    # noise over such a run (a new frame, the allocator) stays below about 16 MiB.
    _, r = run(program, f"{HOST}/long-names.html")
    frame = r.get("frame", {})
    too_long = {"err": "the command name is longer than 1024 bytes"}
    expect("answers to the long names", frame.get("answers"), [json.dumps(too_long, separators=(",", ":"))])
    expect("a name at the limit", frame.get("at_limit"), refused("n" * 1024))
    expect("a name over the limit", frame.get("over_limit"), too_long)
    growth = r.get("growth_kib")
    print(f"resident memory growth over the flood of long names: {growth} KiB")
    if not isinstance(growth, int) or growth > 40 * 1024:
        failures.append(f"resident memory grew by {growth} KiB over the flood of long names")
    expect("a call after the flood", r.get("echo"), {"ok": {"after": "flood"}})


def isolation(program):
    # A remote page can neither frame local content nor navigate to it: no local page is shown,
    # so no call is made with the local origin, and the remote page stays.
    notes, r = run(program, f"{HOST}/isolation.html")
    expect("local pages shown inside or from a remote page", notes, [])
    expect("address after the navigation attempt", r, {"address": f"{HOST}/isolation.html"})


def captured(program):
    notes, r = run(program, f"{HOST}/captured.html")
    results = next((n["results"] for n in notes if n.get("name") == "captured"), {})
    for swap in ("fetch", "promise_then", "dictionary_member", "iterator"):
        expect(f"call with {swap} replaced", results.get("calls", {}).get(swap),
               {"answer": {"ok": {"swap": swap}}, "key_seen": False})
    expect("event with JSON.parse and Map.prototype.get replaced", results.get("event"), {"secret": 7})
    expect("what the page saw of the event", results.get("event_seen_by_page"), [])
    expect("foreign top page", r, {"listen": "Command plugin:event|listen not allowed by ACL", "heard": 0, "seen": 0})


SCENARIOS = {"long_names": long_names, "isolation": isolation, "captured": captured, "ipc": ipc, "local": local, "window": window, "storage": storage, "lifecycle": lifecycle}

if __name__ == "__main__":
    program, scenario = sys.argv[1], sys.argv[2]
    SCENARIOS[scenario](program)
    for failure in failures:
        print("FAIL", failure)
    print(f"{scenario}: {'ok' if not failures else f'{len(failures)} failure(s)'}")
    sys.exit(1 if failures else 0)
