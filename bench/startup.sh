#!/usr/bin/env bash
# ./dev bench startup: the shell's start-up against a bare GTK + WebKitGTK program, in the sandbox.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shell=$root/build/src/main/velro-orvik-hub
[ -x "$shell" ] || { echo "the shell is not built yet"; exit 1; }
exec "$root/tests/e2e/sandbox.sh" python3 "$root/bench/startup.py" "$shell" "$root/build/bench/bare_webview" "${PAIRS:-10}"
