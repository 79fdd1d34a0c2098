#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them side by side for the given number of seconds
# (default 60). Each grows a working corpus under build-fuzz/corpus/<target>, starting from the
# inputs kept in fuzz/corpus/<target> (those that once found a fault); a new failing input is
# written under build-fuzz/artifacts/<target>. A target's fuzz/<target>.dict, when there is one,
# names the pieces of text its reader looks for.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
"$root/scripts/setup.sh"
CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGARAGE_FUZZ=ON -DGARAGE_TESTS=OFF -DGARAGE_BENCH=OFF >/dev/null
cmake --build "$root/build-fuzz" -- -j"$(nproc)" >/dev/null

# The settings target rewrites its file in a fresh working directory at every run; a memory file
# system spares the disk its flushes.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
names=()
pids=()
for target in "$root"/build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] && [ -f "$target" ] || continue
    name="$(basename "$target")"
    names+=("$name")
    mkdir -p "$root/build-fuzz/corpus/$name" "$root/build-fuzz/artifacts/$name"
    corpora=("$root/build-fuzz/corpus/$name")
    [ -d "$root/fuzz/corpus/$name" ] && corpora+=("$root/fuzz/corpus/$name")
    dictionary=()
    [ -f "$root/fuzz/$name.dict" ] && dictionary=(-dict="$root/fuzz/$name.dict")
    # Paths are absolute: a target may change its working directory before it reads them.
    QT_QPA_PLATFORM=offscreen "$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$root/build-fuzz/artifacts/$name/" ${dictionary[@]+"${dictionary[@]}"} "${corpora[@]}" >"$root/build-fuzz/$name.log" 2>&1 &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
for name in "${names[@]}"; do
    grep -E 'stat::number_of_executed_units|ERROR|SUMMARY|Test unit written' "$root/build-fuzz/$name.log" |
        sed "s|^|$name: |" || true
done
exit $status
