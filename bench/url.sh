#!/usr/bin/env bash
# URL parser benchmarks, from the main build (../build beside bench/).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exe="$here/../build/bench/velro_url_bench"
[ -x "$exe" ] || { echo "build first: cmake --build build (missing $exe)"; exit 1; }
exec "$exe" --benchmark_min_time=0.2 "$@"
