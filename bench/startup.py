#!/usr/bin/env python3
"""Start-up benchmark, run inside the test sandbox: the shell against a bare GTK + WebKitGTK
program, alternating, from exec to the panel page's load event (the page reports it to the fake
host) and the peak private memory of each program's process tree.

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
        finished = loaded_at()
        if finished is not None:
            break
        time.sleep(0.01)
    # A last sample once loaded: the page's process is at its largest right after the load.
    peak = max(peak, private_kib(tree(process.pid)))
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
        print("%-5s median: %6.1f ms to load, %6.1f MiB peak private memory" %
              (name, statistics.median(r[0] for r in rows[name]), statistics.median(r[1] for r in rows[name])))
    print("paired ratios (shell / bare), median: time %.3f, memory %.3f (goal: both at most 1.05)" %
          (time_ratio, memory_ratio))


if __name__ == "__main__":
    main()
