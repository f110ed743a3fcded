#!/usr/bin/env bash
# ./dev bench signin: reading the shared record on the real Secret Service (beside `secret-tool
# lookup` of the same item) and an uncontended device lock, in the sandbox; prints medians.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/build/bench/signin_bench
[ -x "$bench" ] || { echo "the sign-in benchmark is not built yet"; exit 1; }
"$root/tests/e2e/sandbox.sh" "$bench" --benchmark_format=console 2>/dev/null | grep -E '^(Benchmark|-+$|.*_median)'
