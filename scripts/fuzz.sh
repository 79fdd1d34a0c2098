#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of seconds (default 60),
# keeping what they find under fuzz/corpus/<target>.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
"$root/scripts/setup.sh"
CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGARAGE_FUZZ=ON -DGARAGE_TESTS=OFF -DGARAGE_BENCH=OFF >/dev/null
cmake --build "$root/build-fuzz" -- -j"$(nproc)" >/dev/null
for target in "$root"/build-fuzz/fuzz/fuzz_*; do
    name="$(basename "$target")"
    mkdir -p "$root/fuzz/corpus/$name"
    QT_QPA_PLATFORM=offscreen "$target" -max_total_time="$seconds" -print_final_stats=1 \
        "$root/fuzz/corpus/$name" 2>&1 | grep -E 'stat::number_of_executed_units|ERROR|SUMMARY' | sed "s|^|$name: |"
done
