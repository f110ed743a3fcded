#!/usr/bin/env bash
# URL parser benchmarks, from the main build (../build beside bench/): times first, then the
# instructions callgrind counts per parse, which hold on a shared machine where times swing.
# INSTRUCTIONS=0 skips the counts.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exe="$here/../build/bench/velro_url_bench"
[ -x "$exe" ] || { echo "the URL benchmark is not built yet: run ./dev bench url (missing $exe)"; exit 1; }
"$exe" --benchmark_min_time=0.2 "$@"
[ "${INSTRUCTIONS:-1}" = 0 ] && exit 0
command -v valgrind >/dev/null || { echo "valgrind is missing: no instruction counts"; exit 0; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Inclusive instructions of one function in a callgrind profile. Debug information can name the
# function under two file names (relative and absolute); the larger figure holds all of it.
inclusive() {
  callgrind_annotate --inclusive=yes --threshold=100 "$1" 2>/dev/null \
    | awk -v name="$2" 'index($0, name) { gsub(",", "", $1); if ($1 + 0 > best) best = $1 + 0 } END { print best + 0 }'
}
echo
echo "instructions (callgrind), per address:"
printf '%-26s %10s %14s %16s\n' case addresses url_parse "parse and free"
for name in list long_address long_plain_address long_host long_international_host; do
  out="$scratch/$name.out"
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*parse_each*' \
    "$exe" --instructions "$name" >"$scratch/$name.log" 2>&1 || { cat "$scratch/$name.log"; exit 1; }
  count=$(awk '/addresses,/ { print $1 }' "$scratch/$name.log")
  parse=$(inclusive "$out" "platform::url_parse[")
  pass=$(inclusive "$out" "parse_each(")
  printf '%-26s %10s %14s %16s\n' "$name" "$count" "$((parse / count))" "$((pass / count))"
done
