#!/usr/bin/env python3
"""Start-up benchmark, run inside the test sandbox: the shell against a bare GTK + WebKitGTK
program, alternating: the time from exec to the panel page's load event (the page reports it to
the fake host), and the peak private memory of each program's process tree, the largest of samples
taken every 10 ms from exec until AFTER_LOAD seconds after the load event.

usage: startup.py SHELL BARE [PAIRS]
"""

import json
import os
import signal
import statistics
import subprocess
import sys
import time
import urllib.request

PAGE = "https://app.velro.example/bench/panel.html"
CONTROL = os.environ.get("VELRO_FAKE_HOST", "http://127.0.0.1:8000")
# The page's process keeps growing for a moment after the load event (layout, fonts, the first
# paint): sampling goes on this long after it.
AFTER_LOAD = 1.0


def control(path, method="GET"):
    request = urllib.request.Request(CONTROL + path, method=method)
    with urllib.request.urlopen(request) as answer:
        return answer.read()


def tree(root):
    """The pid and every descendant of it."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(name))
    result, todo = [], [root]
    while todo:
        pid = todo.pop()
        result.append(pid)
        todo.extend(children.get(pid, []))
    return result


def private_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith(("Private_Clean:", "Private_Dirty:")):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def loaded_at():
    for record in json.loads(control("/__control/requests")):
        if record["method"] == "POST" and record["path"] == "/bench/loaded":
            return record["time"]
    return None


def run(argv, env):
    control("/__control/reset", "POST")
    start = time.time()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    peak, finished = 0, None
    deadline = start + 30
    while time.time() < deadline:
        peak = max(peak, private_kib(tree(process.pid)))
        if finished is None:
            finished = loaded_at()
            if finished is not None:
                deadline = time.time() + AFTER_LOAD
        time.sleep(0.01)
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    if finished is None:
        raise SystemExit("%s never loaded the page" % argv[0])
    return (finished - start) * 1000.0, peak / 1024.0


def main():
    shell, bare = sys.argv[1], sys.argv[2]
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    env = dict(os.environ, VELRO_SHARED_SIGNIN="0")
    rows = {"shell": [], "bare": []}
    for i in range(pairs + 1):
        order = [("shell", [shell, PAGE]), ("bare", [bare, PAGE])]
        if i % 2:
            order.reverse()
        results = {name: run(argv, env) for name, argv in order}
        if i == 0:
            continue  # warm-up pair: page cache and font cache
        for name in rows:
            rows[name].append(results[name])
        print("pair %2d: shell %6.1f ms %6.1f MiB   bare %6.1f ms %6.1f MiB" %
              (i, *results["shell"], *results["bare"]), flush=True)
    time_ratio = statistics.median(s[0] / b[0] for s, b in zip(rows["shell"], rows["bare"]))
    memory_ratio = statistics.median(s[1] / b[1] for s, b in zip(rows["shell"], rows["bare"]))
    for name in ("shell", "bare"):
        print("%-5s median: %6.1f ms to load, %6.1f MiB peak private memory (exec to %g s after load)" %
              (name, statistics.median(r[0] for r in rows[name]), statistics.median(r[1] for r in rows[name]),
               AFTER_LOAD))
    print("paired ratios (shell / bare), median: time %.3f, memory %.3f (goal: both at most 1.05)" %
          (time_ratio, memory_ratio))
    signin_pairs(shell, bare, pairs)
    state_mode_pairs(shell, pairs * 2)


SIGNIN_SERVICE = "example.velro.desktop.signin"


def paired_ratio(first, second, pairs):
    """The median over alternating pairs of first() / second(), after one warm-up pair."""
    ratios, rows = [], []
    for i in range(pairs + 1):
        order = [first, second] if i % 2 == 0 else [second, first]
        results = {f: f() for f in order}
        if i:
            rows.append((results[first], results[second]))
            ratios.append(results[first] / results[second])
    return statistics.median(ratios), rows


def signin_pairs(shell, bare, pairs):
    """The shell with shared sign-in on and no record (the device lock and one store read before
    the window) against the bare program."""
    subprocess.run(["secret-tool", "clear", "service", SIGNIN_SERVICE, "username", "shared"])
    env = dict(os.environ, VELRO_SHARED_SIGNIN="1",
               VELRO_SIGNIN_DIR=os.path.join(os.environ.get("VELRO_SANDBOX_DIR", "/tmp"), "bench-signin"))
    ratio, rows = paired_ratio(lambda: run([shell, PAGE], env)[0], lambda: run([bare, PAGE], env)[0], pairs)
    print("shared sign-in on, no record: shell median %6.1f ms, bare %6.1f ms; paired time ratio %.3f (goal: at most 1.08)"
          % (statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows), ratio))


def state_mode_pairs(shell, pairs):
    """The command-line state mode against secret-tool reading the same item: one process start
    and one store read each."""
    record = json.dumps({"v": 1, "user_id": "bench", "refresh_token": "bench-refresh-token-0123", "updated_at": 1},
                        separators=(",", ":"))
    subprocess.run(["secret-tool", "store", "--label=bench", "service", SIGNIN_SERVICE, "username", "shared"],
                   input=record.encode("utf-16-le"), check=True)
    env = dict(os.environ, VELRO_SIGNIN_DIR=os.path.join(os.environ.get("VELRO_SANDBOX_DIR", "/tmp"), "bench-signin"))

    def timed(argv, expected):
        start = time.perf_counter()
        done = subprocess.run(argv, env=env, capture_output=True)
        elapsed = (time.perf_counter() - start) * 1000.0
        if done.returncode != 0 or expected not in done.stdout:
            raise SystemExit("%s did not read the record: %r" % (argv[0], done.stdout[:80]))
        return elapsed

    state = lambda: timed([shell, "--velro-signin-state"], b"shared sign-in: signed in")
    lookup = lambda: timed(["secret-tool", "lookup", "service", SIGNIN_SERVICE, "username", "shared"],
                           "bench".encode("utf-16-le"))
    ratio, rows = paired_ratio(state, lookup, pairs)
    print("state mode median %5.1f ms, secret-tool lookup %5.1f ms; paired time ratio %.3f (goal: at most 1.2)"
          % (statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows), ratio))
    subprocess.run(["secret-tool", "clear", "service", SIGNIN_SERVICE, "username", "shared"])


if __name__ == "__main__":
    main()
