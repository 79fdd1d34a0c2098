#!/usr/bin/env bash
# Configures (once) and builds, quiet unless something fails:
#   (no option)   the program, its tests and benchmarks under build/;
#   --sanitize    the program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
#                 under build-sanitize/;
#   --run         the program alone under build-run/, with only what building and running need.
# CMAKE_BUILD_PARALLEL_LEVEL, when set, caps the number of compile jobs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build"
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
setup=()
target=()
case "${1:-}" in
--sanitize)
    dir="$root/build-sanitize"
    options+=(-DGARAGE_SANITIZE=ON -DGARAGE_BENCH=OFF)
    ;;
--run)
    dir="$root/build-run"
    options+=(-DGARAGE_TESTS=OFF -DGARAGE_BENCH=OFF)
    setup=(--run)
    target=(--target corvane-billing)
    ;;
esac
"$root/scripts/setup.sh" ${setup[@]+"${setup[@]}"}
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja "${options[@]}" >"$log" 2>&1 || { cat "$log"; exit 1; }
fi
cmake --build "$dir" ${target[@]+"${target[@]}"} -- -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >"$log" 2>&1 ||
    { cat "$log"; exit 1; }
