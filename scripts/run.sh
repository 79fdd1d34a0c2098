#!/usr/bin/env bash
# Builds when needed and starts the program; its data lives in the current directory.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"
exec "$root/build/corvane-billing"
