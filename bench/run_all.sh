#!/usr/bin/env bash
# Builds the benchmarks for speed and runs every pair, then prints one table of each pair's
# median ratio against its bare work, the ratios' spread and its target. With --tenfold, runs
# the accounts pairs and the Saved Invoices opening on the tenfold garage (10,000,000 invoice
# lines, 2,000,000 invoices) instead; the first run of either garage generates it. With
# --postgres, starts a PostgreSQL server of its own (initdb into a temporary folder, listening only
# on a Unix socket there, as the tests' server does), copies the ten-year garage onto it with the
# program's own copy and runs the PostgreSQL pairs; the server is removed at the end, also when a
# pair fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGARAGE_TESTS=OFF >/dev/null
cmake --build "$build" -j8 >/dev/null
logs="$build/bench/logs"
mkdir -p "$logs"

runs=(bench_accounts bench_saved_invoices bench_stock bench_lists bench_customers_bookings bench_create_invoice)
export GARAGE_BENCH_SCALE=1
if [ "${1:-}" = "--tenfold" ]; then
    export GARAGE_BENCH_SCALE=10
    runs=(bench_accounts "bench_saved_invoices --benchmark_filter=saved_invoices_open")
elif [ "${1:-}" = "--postgres" ]; then
    state="$build/bench/postgres_server.state"
    trap '"$root/tests/support/postgres_server.sh" stop "$state"' EXIT
    "$root/tests/support/postgres_server.sh" start "$state"
    folder="$(cat "$state")"
    createdb --host="$folder" --username=garage_test --template=template0 --encoding=UTF8 garage_bench
    export GARAGE_DATABASE_URL=
    export GARAGE_BENCH_DATABASE_URL="postgresql:///garage_bench?host=$folder&user=garage_test"
    runs=(bench_postgres)
fi

for run in "${runs[@]}"; do
    program="${run%% *}"
    echo "running $program (load average $(cut -d' ' -f1-3 /proc/loadavg))" >&2
    # shellcheck disable=SC2086
    (cd "$build/bench" && ./$run >"$logs/$program.txt" 2>&1) || echo "$program failed: see $logs/$program.txt" >&2
done

echo "| program | pair (ours / bare) | ours ms | bare ms | ratio | spread | n | target | other figures |"
echo "|---|---|---|---|---|---|---|---|---|"
for run in "${runs[@]}"; do
    grep -a '^| bench_' "$logs/${run%% *}.txt" || true
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
