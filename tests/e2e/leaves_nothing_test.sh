#!/usr/bin/env bash
# A sandbox whose command leaves a process running still ends at once and leaves nothing behind.
set -euo pipefail
sandbox=$(dirname "$0")/sandbox.sh
marker="velro-sandbox-leftover-$$"
"$sandbox" sh -c "sleep 1000 $marker >/dev/null 2>&1 & exit 0" || { echo "FAIL sandbox did not exit 0"; exit 1; }
sleep 0.5
if pgrep -f "$marker" >/dev/null; then echo "FAIL a process outlived its sandbox"; exit 1; fi
"$sandbox" true
echo "ok   nothing outlives a sandbox"
