#!/usr/bin/env bash
# The sandbox's /tmp is private, yet a project copied under /tmp still brings its sandbox up, and
# the folders under /tmp that the command runs in, names or asks to keep stay visible inside;
# nothing else of the outer /tmp is.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project=$(mktemp -d /tmp/velro-paths-project.XXXXXX)
named=$(mktemp -d /tmp/velro-paths-named.XXXXXX)
cwd=$(mktemp -d /tmp/velro-paths-cwd.XXXXXX)
kept=$(mktemp -d /tmp/velro-paths-kept.XXXXXX)
outside=$(mktemp /tmp/velro-paths-outside.XXXXXX)
trap 'rm -rf "$project" "$named" "$cwd" "$kept" "$outside"' EXIT
mkdir -p "$project/tests"
cp -r "$here" "$project/tests/e2e"
echo named > "$named/file"
echo cwd > "$cwd/file"

cd "$cwd"
# The outer file is passed in the environment: a path on the command line would be kept.
export OUTSIDE=$outside VELRO_SANDBOX_KEEP=$kept
if ! "$project/tests/e2e/sandbox.sh" sh -c '
  curl -sf "$VELRO_FAKE_HOST/__control/ping" >/dev/null || { echo "FAIL the fake host did not come up"; exit 1; }
  [ "$(cat "$1/file")" = named ] || { echo "FAIL a folder named on the command line is hidden"; exit 1; }
  [ "$(cat file)" = cwd ] && [ "$(cat "$2/file")" = cwd ] || { echo "FAIL the working folder is hidden"; exit 1; }
  [ -d "$VELRO_SANDBOX_KEEP" ] || { echo "FAIL the folder in VELRO_SANDBOX_KEEP is hidden"; exit 1; }
  [ ! -e "$OUTSIDE" ] || { echo "FAIL the outer /tmp shows through"; exit 1; }
' check "$named" "$cwd"; then
  echo "FAIL the sandbox of a project under /tmp"
  exit 1
fi
echo "ok   a project, its working folder and the named folders under /tmp are visible in the sandbox"
