#!/usr/bin/env python3
"""IPC benchmark, run inside the test sandbox: a trivial command's full round trip from a page
through the framework (key check, permission check, handler, JSON both ways) against a bare
WebKitGTK program that echoes through a custom scheme, alternating runs of 1000 sequential calls.

Times swing on a shared machine, so the runs are paired (the two programs one after the other,
which goes first alternating) and the verdict is the median of the paired ratios with its 95 %
distribution-free interval: the order statistics of the sign test, which assume nothing of the
ratios' distribution but that the pairs are independent. Beside it, the instructions per call that
callgrind counts in the UI process and in the web process of each program, which do not swing:
each program runs once more under callgrind, and the counters of its processes are zeroed where
the page starts CALLGRIND_CALLS timed calls and read where it ends them (the page waits at each
mark until the host lets it go on).

usage: ipc.py FRAMEWORK_PROGRAM ASSETS_DIR BARE_PROGRAM [PAIRS]
PAIRS 0 skips the timed runs. environment: INSTRUCTIONS=0 skips callgrind; CALLGRIND_CALLS (1000) timed calls under callgrind.
"""

import glob
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import urllib.request

PAGE = "https://app.velro.example/bench/ipc.html"
CONTROL = os.environ.get("VELRO_FAKE_HOST", "http://127.0.0.1:8000")
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "pages")
GOAL = 1.05


def add_route(route):
    request = urllib.request.Request(CONTROL + "/__control/route", data=json.dumps(route).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    urllib.request.urlopen(request).read()


def serve_isolated_page():
    """Serves the page cross-origin isolated: WebKit then times with microseconds, not 1 ms steps."""
    with open(os.path.join(PAGES, "bench", "ipc.html")) as f:
        body = f.read()
    add_route({"method": "GET", "path": "/bench/ipc.html", "status": 200, "body": body,
               "headers": {"Content-Type": "text/html; charset=utf-8", "Cross-Origin-Opener-Policy": "same-origin",
                           "Cross-Origin-Embedder-Policy": "require-corp"}})


def run(command, timeout=120):
    """The call times of one run; None when the program gave no report within the timeout (the
    engine very rarely stalls a page load on a loaded machine)."""
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    for line in done.stdout.splitlines():
        if line.startswith("REPORT "):
            times = json.loads(line[7:])["times"]
            if -1 in times:
                raise SystemExit("a call answered the wrong value")
            return times
    raise SystemExit("no report from %s:\n%s" % (command[0], done.stderr[-2000:]))


def summary(name, samples):
    ordered = sorted(samples)
    p = lambda q: ordered[min(len(ordered) - 1, int(q * len(ordered)))]
    print("%-10s mean %7.1f us   p50 %6d us   p99 %6d us   (%d calls)"
          % (name, statistics.fmean(samples), p(0.50), p(0.99), len(samples)))


def median_interval(values, confidence=0.95):
    """The sign test's interval of the median: [x(k), x(n+1-k)] of the sorted values, with the
    largest k whose two tails of Binomial(n, 1/2) below k hold at most 1 - confidence. Answers the
    interval and its exact coverage; None when n is too small for any such k."""
    n = len(values)
    ordered = sorted(values)
    tail = 0.0
    k = 0
    while True:
        tail_next = tail + math.comb(n, k) / 2 ** n
        if 2 * tail_next > 1 - confidence:
            break
        tail = tail_next
        k += 1
    if k == 0:
        return None
    return ordered[k - 1], ordered[n - k], 1 - 2 * tail


def programs(framework, assets, bare, calls=None, marks=False):
    query = "" if calls is None else "&calls=%d" % calls
    with_marks = lambda name: query + ("&marks=" + name if marks else "")
    return [("bare", [bare, PAGE + "?via=bare" + with_marks("bare")]),
            ("framework", [framework, PAGE + "?via=framework" + with_marks("framework"), assets])]


def ratio_line(what, ratios):
    line = "paired ratio framework/bare of %s: median %.3f" % (what, statistics.median(ratios))
    interval = median_interval(ratios)
    if interval:
        low, high, coverage = interval
        line += ", 95 %% interval %.3f to %.3f (sign test, exact coverage %.1f %%)" % (low, high, 100 * coverage)
    return line + ", over %d runs (goal: at most %.2f)" % (len(ratios), GOAL)


def timed_runs(framework, assets, bare, pairs):
    all_framework, all_bare = [], []
    ratios = {"means": [], "medians": []}
    for i in range(pairs):
        # Alternate which side goes first, so that warm caches favour neither.
        order = programs(framework, assets, bare)
        if i % 2:
            order.reverse()
        for attempt in range(3):
            runs = {name: run(command) for name, command in order}
            stalled = [name for name, times in runs.items() if times is None]
            if not stalled:
                break
            print("run %2d: %s gave no report within 120 s; the pair runs again" % (i + 1, " and ".join(stalled)))
        else:
            raise SystemExit("run %d stalled three times" % (i + 1))
        all_framework.extend(runs["framework"])
        all_bare.extend(runs["bare"])
        for what, statistic in (("means", statistics.fmean), ("medians", statistics.median)):
            ratios[what].append(statistic(runs["framework"]) / statistic(runs["bare"]))
        print("run %2d: bare %7.1f us  framework %7.1f us  ratio %.3f (of medians %.3f)"
              % (i + 1, statistics.fmean(runs["bare"]), statistics.fmean(runs["framework"]), ratios["means"][-1],
                 ratios["medians"][-1]))
    summary("bare", all_bare)
    summary("framework", all_framework)
    # Each run's mean carries its slowest calls, which a loaded machine inflates at random; each
    # run's median does not. Both are shown; the medians are the steadier verdict.
    print(ratio_line("each run's mean", ratios["means"]))
    print(ratio_line("each run's median", ratios["medians"]))


def instructions(run_id, command, scratch, calls):
    """Instructions per call that callgrind counts in the program's own process and in its web
    processes, over the timed calls alone: the page notes where they start and end and waits
    there, and the counters of every process are zeroed at the start and dumped at the end."""
    folder = tempfile.mkdtemp(dir=scratch)
    process = subprocess.Popen(["valgrind", "--tool=callgrind", "--trace-children=yes",
                                "--callgrind-out-file=" + os.path.join(folder, "callgrind.%p")] + command,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    marks = []
    try:
        for line in process.stdout:
            if line.startswith("NOTE "):
                mark = json.loads(line[5:]).get("mark")
                action = {"start": ["--zero"], "end": ["--dump=timed calls"]}.get(mark)
                if action:
                    subprocess.run(["callgrind_control"] + action, capture_output=True, timeout=120, check=True)
                    marks.append(mark)
                    # The page waits for this answer before it goes on.
                    add_route({"method": "GET", "path": "/bench/go-%s-%s" % (run_id, mark), "status": 200, "body": "go",
                               "headers": {"Content-Type": "text/plain", "Cache-Control": "no-store"}})
            elif line.startswith("REPORT "):
                break
        process.wait(timeout=600)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    if marks != ["start", "end"]:
        raise SystemExit("the page of %s did not mark its calls" % command[0])
    counts = {"ui": 0, "web": 0}
    for path in glob.glob(os.path.join(folder, "callgrind.*")):
        program, total, timed = None, None, False
        with open(path, errors="replace") as f:
            for line in f:
                if line.startswith("cmd:"):
                    program = line.split()[1]
                elif line.startswith("desc: Trigger:") and "timed calls" in line:
                    timed = True
                elif line.startswith("totals:"):
                    total = int(line.split()[1])
        # Each process's dump of the timed calls; processes that the engine starts and ends
        # around the calls (the network process takes no part in them) dump nothing usable.
        if not timed or total is None or program is None:
            continue
        if program == command[0]:
            counts["ui"] += total
        elif program.endswith("/WebKitWebProcess"):
            counts["web"] += total
    # The closing note is a call of the same shape, counted with the timed ones; so is the tail of
    # the page's wait after the opening note, spread over the calls.
    return {side: count / (calls + 1) for side, count in counts.items()}


def instruction_runs(framework, assets, bare, calls):
    scratch = tempfile.mkdtemp(prefix="ipc-callgrind-")
    try:
        per_call = {name: instructions(name, command, scratch, calls)
                    for name, command in programs(framework, assets, bare, calls, marks=True)}
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print()
    print("instructions per call (callgrind, over %d timed calls after 50 warm-up calls):" % calls)
    print("%-10s %12s %12s %12s" % ("", "UI process", "web process", "both"))
    for name in ("bare", "framework"):
        ui, web = per_call[name]["ui"], per_call[name]["web"]
        print("%-10s %12.0f %12.0f %12.0f" % (name, ui, web, ui + web))
    extra = {side: per_call["framework"][side] - per_call["bare"][side] for side in ("ui", "web")}
    print("%-10s %12.0f %12.0f %12.0f" % ("added", extra["ui"], extra["web"], extra["ui"] + extra["web"]))


def main():
    framework, assets, bare = sys.argv[1], sys.argv[2], sys.argv[3]
    pairs = int(sys.argv[4]) if len(sys.argv) > 4 else 30
    serve_isolated_page()
    if pairs > 0:
        timed_runs(framework, assets, bare, pairs)
    if os.environ.get("INSTRUCTIONS", "1") != "0":
        if shutil.which("valgrind") is None:
            print("valgrind is missing: no instruction counts")
        else:
            instruction_runs(framework, assets, bare, int(os.environ.get("CALLGRIND_CALLS", "1000")))


if __name__ == "__main__":
    main()
