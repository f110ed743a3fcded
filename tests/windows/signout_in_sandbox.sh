#!/usr/bin/env bash
# signout_in_sandbox.sh SIGNIN_TEST_EXE SHELL_TEST_EXE: runs the Windows build's tests that talk
# to the web host under Wine inside the test sandbox (tests/e2e/sandbox.sh), where the host's name
# leads to the fake web host and its test CA is in the system's trust store, which Wine reads too:
# the HTTPS client, then the command-line modes. Then checks that the sign-out told the host, over
# HTTPS, to sign the record's token out everywhere.
set -euo pipefail
signin_test_exe=$1
test_exe=$2

WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
# The prefix is made first and every process of its boot has ended (wineserver -w) before a test
# runs: a test racing the boot's own processes over the prefix's registry saw no trusted roots.
# Then a persistent server and the prefix's background services, both started on /dev/null: a
# service started by a test would hold the test's output (and CTest's pipe) open.
wineboot -i </dev/null >/dev/null 2>&1
wineserver -w </dev/null >/dev/null 2>&1
wineserver -p </dev/null >/dev/null 2>&1
wineboot </dev/null >/dev/null 2>&1

wine "$signin_test_exe" --gtest_filter='HttpClientInSandbox.*'

curl -sf -X POST "$VELRO_FAKE_HOST/__control/reset" >/dev/null
output=$(wine "$test_exe" --gtest_filter='CliModesOnWindows.*' 2>&1) || { echo "$output"; exit 1; }
echo "$output"

curl -sf "$VELRO_FAKE_HOST/__control/requests" | python3 -c '
import json, sys
calls = [r for r in json.load(sys.stdin) if r["path"] == "/api/auth/logout"]
assert len(calls) == 1, f"expected one logout call, got {len(calls)}"
call = calls[0]
assert call["method"] == "POST" and call["scheme"] == "https", call
assert json.loads(call["body"]) == {"everywhere": True, "refreshToken": "refresh-token-0123456789"}, call["body"]
print("the host got the logout call:", call["body"])
'
