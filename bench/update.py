#!/usr/bin/env python3
"""Self-update benchmark, run inside the test sandbox: a page sends a 32 MiB installer to the real
shell in 1 MiB chunks through velro_update_chunk; the same bodies sent to a command that ignores
them give the transfer and JSON cost alone. The shell's own work per chunk (JSON read, decode,
append) comes from update_bench, timed alone.

usage: update.py SHELL UPDATE_BENCH [RUNS]
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

CONTROL = os.environ.get("VELRO_FAKE_HOST", "http://127.0.0.1:8000")
PAGE = "https://app.velro.example/bench/update.html?mib=32&chunk=1048576"


def control(path, method="GET"):
    with urllib.request.urlopen(urllib.request.Request(CONTROL + path, method=method)) as answer:
        return answer.read()


def report():
    for r in json.loads(control("/__control/requests")):
        if r["method"] == "POST" and r["path"] == "/report/update-bench":
            return json.loads(r["body"])
    return None


def run_once(shell):
    control("/__control/reset", "POST")
    temp = tempfile.mkdtemp()
    environment = dict(os.environ, VELRO_SHARED_SIGNIN="0", LC_ALL="C.UTF-8", TMPDIR=temp)
    process = subprocess.Popen([shell, PAGE], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 120
        while time.time() < deadline:
            found = report()
            if found:
                break
            time.sleep(0.2)
        else:
            raise SystemExit("no report from the benchmark page")
    finally:
        process.terminate()
        process.wait(10)
        subprocess.run(["rm", "-rf", temp])
    if "failed" in found:
        raise SystemExit("the benchmark page failed: " + found["failed"])
    return found


def main():
    shell, pieces = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    parts = {}
    for line in subprocess.run([pieces], capture_output=True, text=True, check=True).stdout.splitlines():
        print("pieces: " + line)
        name, number = line.split()[:2]
        parts[name] = float(number)
    results = [run_once(shell) for _ in range(runs)]
    for i, r in enumerate(results):
        print("run %d: %.1f MB/s end to end (32 MiB in %.0f ms, %d progress events seen)"
              % (i + 1, r["bytes"] / r["total_ms"] / 1e3, r["total_ms"], r["events"]))
    chunk = statistics.median([statistics.median(r["chunk_ms"]) for r in results])
    baseline = statistics.median([statistics.median(r["baseline_ms"]) for r in results])
    mbps = statistics.median([r["bytes"] / r["total_ms"] / 1e3 for r in results])
    print("end to end: median %.1f MB/s; one 1 MiB chunk takes %.2f ms (median)" % (mbps, chunk))
    json_ms, decode_ms, write_ms = parts["chunk_json_ms"], parts["chunk_decode_ms"], parts["chunk_write_ms"]
    print("where a chunk's time goes:")
    print("  IPC transfer (page to shell and back) %6.2f ms" % (baseline - json_ms))
    print("  JSON read of the 1.4 MB body          %6.2f ms" % json_ms)
    print("  base64 decode                         %6.2f ms" % decode_ms)
    print("  file append (open, write, close)      %6.2f ms" % write_ms)
    rest = chunk - baseline - decode_ms - write_ms
    if rest >= 0.5:
        print("  the rest (progress event, answer)     %6.2f ms" % rest)
    else:
        print("  the rest (progress event, answer)     under 0.5 ms, within the noise of the medians")
    print("decoder alone: %.2f GB/s on 64 MiB (goal: at least 1 GB/s)" % parts["decode_64MiB"])


if __name__ == "__main__":
    main()
