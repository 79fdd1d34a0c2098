#!/usr/bin/env bash
# Builds the program and makes the Debian package build/corvane-billing_<version>_<arch>.deb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"
cd "$root/build"
cpack -G DEB | grep 'generated' || { echo "cpack made no package" >&2; exit 1; }
