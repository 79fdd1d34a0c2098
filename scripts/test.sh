#!/usr/bin/env bash
# Builds everything and runs every test; with --sanitize, the same tests on a build with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh" "$@"
dir="$root/build"
if [ "${1:-}" = "--sanitize" ]; then
    dir="$root/build-sanitize"
    # Qt and fontconfig keep caches for the life of the process; only real faults should stop a run.
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
fi
ctest --test-dir "$dir" --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}"
