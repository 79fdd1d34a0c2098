#!/usr/bin/env bash
# Builds the benchmarks for speed, starts a PostgreSQL server of their own (initdb into a temporary
# folder, listening only on a Unix socket there, as the tests' server does), copies the ten-year
# garage onto it with the program's own copy, runs the PostgreSQL pairs and prints their table. The
# server is stopped and removed at the end, also when a pair fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGARAGE_TESTS=OFF >/dev/null
cmake --build "$build" -j8 >/dev/null
logs="$build/bench/logs"
mkdir -p "$logs"

state="$build/bench/postgres_server.state"
trap '"$root/tests/support/postgres_server.sh" stop "$state"' EXIT
"$root/tests/support/postgres_server.sh" start "$state"
folder="$(cat "$state")"
createdb --host="$folder" --username=garage_test --template=template0 --encoding=UTF8 garage_bench
export GARAGE_DATABASE_URL=
export GARAGE_BENCH_DATABASE_URL="postgresql:///garage_bench?host=$folder&user=garage_test"
export GARAGE_BENCH_SCALE=1

echo "running bench_postgres (load average $(cut -d' ' -f1-3 /proc/loadavg))" >&2
(cd "$build/bench" && ./bench_postgres "$@" >"$logs/bench_postgres.txt" 2>&1) ||
    echo "bench_postgres failed: see $logs/bench_postgres.txt" >&2

echo "| program | pair (ours / bare) | ours ms | bare ms | ratio | spread | n | target | other figures |"
echo "|---|---|---|---|---|---|---|---|---|"
grep -a '^| bench_' "$logs/bench_postgres.txt" || true
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
