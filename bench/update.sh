#!/usr/bin/env bash
# ./dev bench update: the base64 decoder alone, and a 32 MiB installer sent from a page in 1 MiB
# chunks through the real shell, in the sandbox.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shell=$root/build/src/main/velro-orvik-hub
pieces=$root/build/bench/update_bench
[ -x "$shell" ] && [ -x "$pieces" ] || { echo "the shell or update_bench is not built yet"; exit 1; }
exec "$root/tests/e2e/sandbox.sh" python3 "$root/bench/update.py" "$shell" "$pieces" "${RUNS:-3}"
