#!/usr/bin/env bash
# Configures (once) and builds the program, its tests and benchmarks under build/, or with
# --sanitize the program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer under
# build-sanitize/. Quiet unless something fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build"
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
    dir="$root/build-sanitize"
    options+=(-DGARAGE_SANITIZE=ON -DGARAGE_BENCH=OFF)
fi
"$root/scripts/setup.sh"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja "${options[@]}" >"$log" 2>&1 || { cat "$log"; exit 1; }
fi
cmake --build "$dir" -- -j"$(nproc)" >"$log" 2>&1 || { cat "$log"; exit 1; }
