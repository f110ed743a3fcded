#!/usr/bin/env bash
# ./dev bench ipc: a command's round trip through the framework against a bare custom-scheme echo,
# in the sandbox: 30 paired runs (PAIRS=N for more, PAIRS=0 for none), then instructions per call
# from callgrind (INSTRUCTIONS=0 skips them; they take some minutes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
framework=$root/build/tests/e2e/framework_e2e
[ -x "$framework" ] || { echo "the framework's test program is not built yet"; exit 1; }
exec "$root/tests/e2e/sandbox.sh" python3 "$root/bench/ipc.py" "$framework" "$root/tests/e2e/pages/framework" \
  "$root/build/bench/ipc_bare" "${PAIRS:-30}"
