#!/usr/bin/env bash
# The entry script's commands, on a copy of it with fake cmake and dpkg-query on PATH: a wrong or
# missing command is named before the usage, and ./dev run builds the shell alone.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root" "$work/bin"
cp "$here/../../dev" "$work/root/dev"
cat > "$work/bin/cmake" <<'EOT'
#!/bin/sh
echo "cmake $*" >> "$CMAKE_CALLS"
EOT
cat > "$work/bin/dpkg-query" <<'EOT'
#!/bin/sh
printf 'install ok installed'
EOT
chmod +x "$work/bin/cmake" "$work/bin/dpkg-query"
export PATH="$work/bin:$PATH" CMAKE_CALLS="$work/cmake-calls"
unset DISPLAY WAYLAND_DISPLAY
failures=0
check() { # check DESCRIPTION CMD...
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

for args in bogus "" "sandbox"; do
  # shellcheck disable=SC2086
  "$work/root/dev" $args > "$work/out" 2> "$work/err"; status=$?
  case "$args" in
    bogus) expected='./dev: unknown command "bogus"' ;;
    "") expected='./dev: no command given' ;;
    sandbox) expected='./dev: sandbox needs a command to run' ;;
  esac
  check "'./dev $args' exits 2 (got $status)" test $status -eq 2
  check "'./dev $args' says what was wrong before the usage" \
    sh -c '[ "$(head -1 "$1")" = "$2" ] && sed -n 2p "$1" | grep -q "^usage:"' check "$work/err" "$expected"
done

"$work/root/dev" run > "$work/out" 2> "$work/err"
check "./dev run builds the shell alone" grep -qx "cmake --build $work/root/build -j [0-9]* --target velro-orvik-hub" "$CMAKE_CALLS"
check "and builds nothing else" test "$(grep -c -- '--build' "$CMAKE_CALLS")" -eq 1

# The command-line modes run without a display; a windowed start says there is none.
mkdir -p "$work/root/build/src/main"
printf '#!/bin/sh\necho "ran $*"\n' > "$work/root/build/src/main/velro-orvik-hub"
chmod +x "$work/root/build/src/main/velro-orvik-hub"
for mode in --velro-signin-state --velro-signout; do
  check "'./dev run x $mode' runs the program without a display" \
    sh -c '[ "$("$1" run x "$2" 2>&1 | tail -1)" = "ran x $2" ]' check "$work/root/dev" "$mode"
done
check "'./dev run' without a display says so" sh -c '"$1" run 2>&1 | tail -1 | grep -q "^No display is available"' check "$work/root/dev"

[ $failures -eq 0 ] && echo "dev: all checks passed" || echo "dev: $failures check(s) failed"
exit $((failures > 0))
