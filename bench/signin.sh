#!/usr/bin/env bash
# ./dev bench signin: reading the shared record on the real Secret Service (beside `secret-tool
# lookup` of the same item) and an uncontended device lock, in the sandbox; prints medians.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/build/bench/signin_bench
[ -x "$bench" ] || { echo "the sign-in benchmark is not built yet: run ./dev bench signin"; exit 1; }
# The benchmark library's context lines go to standard error: kept aside, and shown when the run
# fails, so that a failing run says why.
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
set +e
"$root/tests/e2e/sandbox.sh" "$bench" --benchmark_format=console 2>"$errors" \
  | grep --line-buffered -E '^(Benchmark|-+$|.*_median)'
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  echo "the sign-in benchmark failed (status $status); its error output:" >&2
  cat "$errors" >&2
fi
exit "$status"
