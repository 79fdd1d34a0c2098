#!/usr/bin/env bash
# Builds the program alone when needed (under build-run/) and starts it; its data lives in the
# current directory.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh" --run
exec "$root/build-run/corvane-billing"
