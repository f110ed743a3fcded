#!/usr/bin/env python3
"""IPC benchmark, run inside the test sandbox: a trivial command's full round trip from a page
through the framework (key check, permission check, handler, JSON both ways) against a bare
WebKitGTK program that echoes through a custom scheme, alternating runs of 1000 sequential calls.

usage: ipc.py FRAMEWORK_PROGRAM ASSETS_DIR BARE_PROGRAM [PAIRS]
"""

import json
import os
import statistics
import subprocess
import sys
import urllib.request

PAGE = "https://app.velro.example/bench/ipc.html"
CONTROL = os.environ.get("VELRO_FAKE_HOST", "http://127.0.0.1:8000")
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "pages")


def serve_isolated_page():
    """Serves the page cross-origin isolated: WebKit then times with microseconds, not 1 ms steps."""
    with open(os.path.join(PAGES, "bench", "ipc.html")) as f:
        body = f.read()
    route = {"method": "GET", "path": "/bench/ipc.html", "status": 200, "body": body,
             "headers": {"Content-Type": "text/html; charset=utf-8", "Cross-Origin-Opener-Policy": "same-origin",
                         "Cross-Origin-Embedder-Policy": "require-corp"}}
    request = urllib.request.Request(CONTROL + "/__control/route", data=json.dumps(route).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    urllib.request.urlopen(request).read()


def run(command):
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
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


def main():
    framework, assets, bare = sys.argv[1], sys.argv[2], sys.argv[3]
    pairs = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    serve_isolated_page()
    all_framework, all_bare, ratios = [], [], []
    for i in range(pairs):
        # Alternate which side goes first, so that warm caches favour neither.
        order = [("bare", [bare, PAGE + "?via=bare"]), ("framework", [framework, PAGE + "?via=framework", assets])]
        if i % 2:
            order.reverse()
        means = {}
        for name, command in order:
            times = run(command)
            (all_framework if name == "framework" else all_bare).extend(times)
            means[name] = statistics.fmean(times)
        ratios.append(means["framework"] / means["bare"])
        print("run %2d: bare %7.1f us  framework %7.1f us  ratio %.3f" % (i + 1, means["bare"], means["framework"], ratios[-1]))
    summary("bare", all_bare)
    summary("framework", all_framework)
    print("paired ratio framework/bare: mean %.3f, median %.3f over %d runs (goal: at most 1.05)"
          % (statistics.fmean(ratios), statistics.median(ratios), len(ratios)))


if __name__ == "__main__":
    main()
