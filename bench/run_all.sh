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
# is interrupted. With --growth, runs the accounts pairs and the Saved Invoices opening, search and
# sort on the ten-year garage and on its tenfold and thirtyfold copies (the thirtyfold one holds
# 30,000,000 invoice lines: generating it takes several GB of disk and some minutes), and prints how
# each action's time grows with the data beside what linear growth allows, with its peak memory.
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
    runs=("bench_accounts --benchmark_filter=whole_ten_years/|one_month" "bench_saved_invoices --benchmark_filter=saved_invoices_(open|search|sort)")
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
    # Each action's time at 10x and 30x against its time at 1x, beside what linear growth allows
    # (1.2 times its share, and for a sort 1.2 times its n log n share of the 200,000 invoices), and
    # the peak memory it took at each size.
    echo "| action | 1x ms | 10x ms | 10x / 1x | allowed | 30x ms | 30x / 1x | allowed | peak MB 1x / 10x / 30x | verdict |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
    for run in "${runs[@]}"; do
        program="${run%% *}"
        for scale in 1 10 30; do
            grep -a '^| bench_' "$logs/$program.${scale}x.txt" | awk -F' [|] ' -v s="$scale" '{ print s "\t" $2 "\t" $3 "\t" $9 }'
        done
    done | awk -F'\t' '
        { ms[$2, $1] = $3; if (match($4, /ours_peak_mb [0-9.]+/)) peak[$2, $1] = substr($4, RSTART + 13, RLENGTH - 13); else peak[$2, $1] = "?"
          if (!(($2) in seen)) { seen[$2] = 1; order[++n] = $2 } }
        END {
            for (i = 1; i <= n; ++i) {
                a = order[i]; one = ms[a, 1]; verdict = "met"
                line = "| " a " | " one
                for (k = 1; k <= 2; ++k) {
                    s = k == 1 ? 10 : 30
                    allowed = 1.2 * s
                    if (a ~ /[Hh]eading|sort/) allowed = 1.2 * s * log(200000 * s) / log(200000)
                    r = (one > 0 && ms[a, s] != "") ? ms[a, s] / one : 0
                    if (ms[a, s] == "" || r > allowed) verdict = "MISSED"
                    line = line sprintf(" | %s | %.1f | %.1f", ms[a, s], r, allowed)
                }
                print line " | " peak[a, 1] " / " peak[a, 10] " / " peak[a, 30] " | " verdict " |"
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
