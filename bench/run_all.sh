#!/usr/bin/env bash
# Builds the benchmarks for speed and runs every pair, then prints one table of each pair's
# median ratio against its bare work, the ratios' spread and its target. With --tenfold, runs
# the accounts pairs and the Saved Invoices opening on the tenfold garage (10,000,000 invoice
# lines, 2,000,000 invoices) instead; the first run of either garage generates it. With
# --postgres, starts a PostgreSQL server of its own as a garage's server runs (postgres_server.sh
# bench: SCRAM over TCP, TLS, fsync and synchronous_commit on), copies the
# ten-year garage onto it with the program's own copy and runs the PostgreSQL pairs, each action's
# round trips counted, the desks benchmark on both engines, and how long Customer Management's
# register and Saved Invoices, open on one desk, take to show other desks' saves there (bench_follow
# fails its cases unless the server holds the garage). Each --delay=MS (as root) runs the
# server and the benchmark in network namespaces of their own, joined by a link of that round trip
# (bench/delayed_link.sh), and adds the delayed pairs; without root it says so and runs the rest.
# The server, the link and their folders are removed at the end, also when a pair fails or the run
# is interrupted. With --growth, runs every pair on the ten-year garage and on its tenfold and
# thirtyfold copies (the thirtyfold one holds 30,000,000 invoice lines: generating it takes several
# GB of disk and some minutes), and prints how each action's time grows with the rows its work
# handles beside what that growth allows, with the row counts and its peak memory;
# GARAGE_BENCH_FILTER limits it to the pairs of that pattern. GARAGE_BENCH_SECONDS, in any run, gives
# each pair that many seconds of turns instead of two seconds times the garage's size.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGARAGE_TESTS=OFF >/dev/null
cmake --build "$build" -j8 >/dev/null
logs="$build/bench/logs"
mkdir -p "$logs"

runs=(bench_accounts bench_saved_invoices bench_stock bench_lists bench_customers_bookings bench_create_invoice)
export GARAGE_BENCH_SCALE=1
growth=
delays=()
in_server=()
if [ "${1:-}" = "--tenfold" ]; then
    export GARAGE_BENCH_SCALE=10
    runs=(bench_accounts "bench_saved_invoices --benchmark_filter=saved_invoices_open")
elif [ "${1:-}" = "--growth" ]; then
    growth=1
    # Every pair, or those of GARAGE_BENCH_FILTER (a --benchmark_filter pattern) while working on some.
    filter="${GARAGE_BENCH_FILTER:+ --benchmark_filter=$GARAGE_BENCH_FILTER}"
    runs=("${runs[@]/%/$filter}")
elif [ "${1:-}" = "--postgres" ]; then
    delays=()
    for option in "${@:2}"; do
        case "$option" in
        --delay=*) delays+=("${option#--delay=}") ;;
        *)
            echo "usage: run_all.sh [--tenfold | --growth | --postgres [--delay=MS]...]" >&2
            exit 2
            ;;
        esac
    done
    if [ ${#delays[@]} -gt 0 ] && [ "$(id -u)" -ne 0 ]; then
        echo "--delay needs root for its network namespaces: running the PostgreSQL pairs without the delayed link" >&2
        delays=()
    fi
    run_state="$(mktemp -d /tmp/garage-bench-run.XXXXXX)"
    server_state="$run_state/server"
    link_state="$run_state/link"
    end_postgres_run() {
        "$root/tests/support/postgres_server.sh" stop "$server_state" || true
        if [ -f "$link_state" ]; then
            "$root/bench/delayed_link.sh" down "$link_state" || true
        fi
        rm -rf "$run_state"
    }
    trap end_postgres_run EXIT
    trap 'exit 130' INT TERM
    in_server=()
    in_desk=()
    if [ ${#delays[@]} -gt 0 ]; then
        "$root/bench/delayed_link.sh" up "$link_state"
        server_namespace="$(sed -n 's/^server=//p' "$link_state")"
        desk_namespace="$(sed -n 's/^desk=//p' "$link_state")"
        GARAGE_BENCH_NETNS="$server_namespace" "$root/tests/support/postgres_server.sh" bench "$server_state" 10.231.0.2
        in_server=(ip netns exec "$server_namespace")
        in_desk=(ip netns exec "$desk_namespace")
    else
        "$root/tests/support/postgres_server.sh" bench "$server_state"
    fi
    folder="$(head -n1 "$server_state")"
    export PGPASSFILE="$folder/passfile"
    export GARAGE_DATABASE_URL=
    GARAGE_BENCH_DATABASE_URL="$(sed 's/{host}/127.0.0.1/' "$folder/tls.uri")"
    GARAGE_BENCH_PLAIN_DATABASE_URL="$(sed 's/{host}/127.0.0.1/' "$folder/plain.uri")"
    export GARAGE_BENCH_DATABASE_URL GARAGE_BENCH_PLAIN_DATABASE_URL
    # The follow benchmark before the desks' sales, so Saved Invoices holds about the garage's invoices.
    runs=(bench_postgres bench_follow bench_desks)
fi

# Runs every program of runs on the garage of GARAGE_BENCH_SCALE, each into its log with suffix $1.
run_programs() {
    for run in "${runs[@]}"; do
        program="${run%% *}"
        echo "running $program at ${GARAGE_BENCH_SCALE}x (load average $(cut -d' ' -f1-3 /proc/loadavg))" >&2
        # shellcheck disable=SC2086
        (cd "$build/bench" && "${in_server[@]}" ./$run >"$logs/$program$1.txt" 2>&1) ||
            echo "$program failed: see $logs/$program$1.txt" >&2
    done
}

if [ -n "$growth" ]; then
    for scale in 1 10 30; do
        GARAGE_BENCH_SCALE=$scale run_programs ".${scale}x"
    done
    # Each action's time at 10x and 30x against its time at 1x, beside what its growth allows: 1.2
    # times its share of the rows its work grows with (growth_rows, which each pair counts in its
    # own run: the invoice lines a summary reads, the rows a list holds, the lines of a document),
    # n log n of them for a sort. An action whose rows stay the same (one document, one 50-line
    # save) is allowed 1.2 times its 1x time.
    # The memory targets at 30x beside them: the Saved Invoices list's bytes a row beyond its texts
    # (at most 100) and the accounts summary's peak against its floor's (at most 1.2).
    echo "| action | rows 1x / 10x / 30x | grows | 1x ms | 10x ms | 10x / 1x | allowed | 30x ms | 30x / 1x | allowed | peak MB 1x / 10x / 30x | memory at 30x | verdict |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    for run in "${runs[@]}"; do
        program="${run%% *}"
        for scale in 1 10 30; do
            { grep -a '^| bench_' "$logs/$program.${scale}x.txt" || true; } | awk -F' [|] ' -v s="$scale" '{ print s "\t" $2 "\t" $3 "\t" $9 }'
        done
    done | awk -F'\t' '
        function figure(name, text) {
            return match(text, name " [0-9.]+") ? substr(text, RSTART + length(name) + 1, RLENGTH - length(name) - 1) : ""
        }
        function work(n, sorted) { return sorted && n > 1 ? n * log(n) : n }
        { ms[$2, $1] = $3; rows[$2, $1] = figure("growth_rows", $4)
          peak[$2, $1] = figure("ours_peak_mb", $4); if (peak[$2, $1] == "") peak[$2, $1] = "?"
          if ($1 == 30) {
              if ((b = figure("list_bytes_a_row_beyond_texts", $4)) != "") memory[$2] = b " bytes a row beyond texts (100)"
              if ((m = figure("memory_ratio", $4)) != "") memory[$2] = m " of the floor'"'"'s peak (1.2)"
          }
          if ($4 ~ /grows n log n/) sorted[$2] = 1
          if (!(($2) in seen)) { seen[$2] = 1; order[++n] = $2 } }
        END {
            for (i = 1; i <= n; ++i) {
                a = order[i]; one = ms[a, 1]; n1 = rows[a, 1]; verdict = "met"; fixed = 1
                cells = ""
                for (k = 1; k <= 2; ++k) {
                    s = k == 1 ? 10 : 30
                    if (n1 == "" || rows[a, s] == "" || n1 <= 0) { allowed = 0; verdict = "NO ROW COUNT" }
                    else allowed = 1.2 * work(rows[a, s], sorted[a]) / work(n1, sorted[a])
                    if (rows[a, s] != n1) fixed = 0
                    r = (one > 0 && ms[a, s] != "") ? ms[a, s] / one : 0
                    if (ms[a, s] == "") verdict = "NOT RUN"
                    else if (r > allowed && verdict == "met") verdict = "MISSED"
                    cells = cells sprintf(" | %s | %.1f | %.1f", ms[a, s], r, allowed)
                }
                grows = sorted[a] ? "n log n" : fixed ? "fixed: 1.2 x 1x" : "n"
                printf "| %s | %d / %d / %d | %s | %s%s | %s / %s / %s | %s | %s |\n", a, n1, rows[a, 10], rows[a, 30], grows, one, cells,
                    peak[a, 1], peak[a, 10], peak[a, 30], memory[a], verdict
            }
        }'
    echo
    echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
    exit 0
fi
run_programs ""

# The delayed pairs, from the desk's namespace through the link, once for each round trip asked for.
for delay in "${delays[@]}"; do
    "$root/bench/delayed_link.sh" delay "$link_state" "$delay"
    log="bench_postgres_delay_$delay"
    runs+=("$log")
    echo "running bench_postgres through a $delay ms link (load average $(cut -d' ' -f1-3 /proc/loadavg))" >&2
    (cd "$build/bench" && GARAGE_BENCH_DELAY_MS="$delay" GARAGE_BENCH_FLOOR_NETNS="$server_namespace" \
        GARAGE_BENCH_DELAYED_URL="$(sed 's/{host}/10.231.0.2/' "$folder/tls.uri")" \
        GARAGE_BENCH_DELAYED_PLAIN_URL="$(sed 's/{host}/10.231.0.2/' "$folder/plain.uri")" \
        "${in_desk[@]}" ./bench_postgres >"$logs/$log.txt" 2>&1) || echo "$log failed: see $logs/$log.txt" >&2
done

echo "| program | pair (ours / bare) | ours ms | bare ms | ratio | spread | n | target | other figures |"
echo "|---|---|---|---|---|---|---|---|---|"
for run in "${runs[@]}"; do
    [ "$run" != bench_desks ] && [ "$run" != bench_follow ] || continue
    grep -a '^| bench_' "$logs/${run%% *}.txt" || true
done
if [[ " ${runs[*]} " == *" bench_desks "* ]]; then
    echo
    echo "| program | engine | desks | action | actions/s | median ms | p99 ms | failed | deadlocks |"
    echo "|---|---|---|---|---|---|---|---|---|"
    grep -a '^| bench_desks ' "$logs/bench_desks.txt" || true
fi
if [[ " ${runs[*]} " == *" bench_follow "* ]]; then
    echo
    echo "| program | list followed | desks saving | saves seen | median ms | p95 ms | longest ms | refills | refills/s | closest refills ms | rows in the list |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|"
    grep -a '^| bench_follow ' "$logs/bench_follow.txt" || true
fi
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
