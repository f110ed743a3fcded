#!/usr/bin/env bash
# headless.sh PROGRAM [ARGS...]: runs PROGRAM under Xvfb in a loopback-only network namespace
# (nothing leaves the machine; every name lookup fails at once), takes a screenshot after a few
# seconds, prints its path, and ends the program.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
shot=${VELRO_SCREENSHOT:-$(cd "$here/../.." && pwd)/build/headless-screenshot.png}
seconds=${VELRO_SCREENSHOT_AFTER:-5}
# The screenshot's folder must be visible inside the sandbox, whose /tmp is a private one.
shot_dir=$(dirname "$shot")
[ -d "$shot_dir" ] || { echo "headless: there is no folder $shot_dir for the screenshot" >&2; exit 2; }
if [ "$(realpath "$shot_dir")" = /tmp ]; then
  echo "headless: the screenshot cannot go into /tmp itself, which the sandbox replaces; name a folder under it" >&2
  exit 2
fi
export VELRO_SANDBOX_KEEP=$shot_dir
export VELRO_SANDBOX_OFFLINE=1 SHOT=$shot SECONDS_BEFORE=$seconds
exec "$here/sandbox.sh" bash -c '
  "$@" &
  program=$!
  sleep "$SECONDS_BEFORE"
  if ! kill -0 $program 2>/dev/null; then
    wait $program; echo "the program ended early (status $?)"; exit 1
  fi
  import -window root "$SHOT"
  echo "screenshot: $SHOT"
  kill $program; wait $program 2>/dev/null || true
' headless "$@"
