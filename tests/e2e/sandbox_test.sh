#!/usr/bin/env bash
# Proves the sandbox itself: TLS trusted by libcurl and by WebKitGTK, the untrusted CA refused,
# unknown names failing fast, the fake host's records and routes, and the Secret Service.
# Usage (inside the sandbox): sandbox_test.sh WEBKIT_PROBE
set -uo pipefail
probe=$1
failures=0
check() { # check DESCRIPTION CMD...
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

check "libcurl trusts the test CA" curl -sf -o /dev/null https://app.velro.example/
check "every platform name reaches the fake host" \
  sh -c 'for h in velro.example api.velro.example a.b.velro.example other.example; do curl -sf -o /dev/null https://$h/ || exit 1; done'
curl -s -o /dev/null https://untrusted.example/; status=$?
check "libcurl refuses the untrusted CA (exit 60, got $status)" test $status -eq 60

start=$(date +%s%N)
getent hosts no-such-name.velro.invalid >/dev/null; status=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
check "an unknown name fails (status $status) without waiting (${elapsed_ms} ms)" \
  test $status -ne 0 -a $elapsed_ms -lt 3000
check "nothing outside loopback is reachable" sh -c '! curl -s -m 3 -o /dev/null http://192.0.2.1/'

check "WebKitGTK trusts the test CA" sh -c "test \"\$('$probe' https://app.velro.example/)\" = finished"
check "WebKitGTK refuses the untrusted CA" sh -c "test \"\$('$probe' https://untrusted.example/)\" = tls-error"
check "WebKitGTK fails fast on an unknown name" sh -c "'$probe' https://no-such-name.velro.invalid/ | grep -q '^failed'"

curl -sf -X POST "$VELRO_FAKE_HOST/__control/reset" >/dev/null
curl -sf -X POST "$VELRO_FAKE_HOST/__control/route" \
  -d '{"method":"POST","path":"/api/echo","status":201,"body":"{\"a\":1}"}' >/dev/null
reply=$(curl -s -w ' %{http_code}' -X POST -H 'X-Test: yes' -d 'hello' https://app.velro.example/api/echo?x=1)
check "a scripted route answers (got: $reply)" test "$reply" = '{"a":1} 201'
check "the request is recorded with its path, headers and body" python3 -c '
import json, sys, urllib.request
records = json.load(urllib.request.urlopen(sys.argv[1] + "/__control/requests"))
r = records[-1]
assert r["method"] == "POST" and r["path"] == "/api/echo?x=1" and r["body"] == "hello", r
assert ["X-Test", "yes"] in r["headers"], r
' "$VELRO_FAKE_HOST"
curl -sf -X POST "$VELRO_FAKE_HOST/__control/down" >/dev/null
curl -s -o /dev/null https://app.velro.example/; status=$?
check "a host taken down refuses connections (exit 7, got $status)" test $status -eq 7
curl -sf -X POST "$VELRO_FAKE_HOST/__control/up" >/dev/null
check "and answers again once brought back" curl -sf -o /dev/null https://app.velro.example/

secret=$(printf 'p\xc3\xa4ss w\xe2\x82\xacrd\t"{}"')
printf %s "$secret" | secret-tool store --label="sandbox test" service velro.sandbox.test username shared
check "a secret stored with secret-tool reads back byte-exact" \
  test "$(secret-tool lookup service velro.sandbox.test username shared | od -An -tx1)" = "$(printf %s "$secret" | od -An -tx1)"

check "HOME and XDG folders are the sandbox's own" sh -c 'case "$HOME$XDG_RUNTIME_DIR" in /tmp/sandbox.*) exit 0;; *) exit 1;; esac'

[ $failures -eq 0 ] && echo "sandbox: all checks passed" || echo "sandbox: $failures check(s) failed"
exit $((failures > 0))
