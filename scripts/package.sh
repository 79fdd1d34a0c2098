#!/usr/bin/env bash
# Builds the program, makes the Debian package build/corvane-billing_<version>_<arch>.deb and
# checks it with lintian, which fails on any error or warning.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"
cd "$root/build"
rm -f corvane-billing_*.deb
cpack -G DEB | grep 'generated' || { echo "cpack made no package" >&2; exit 1; }
lintian --fail-on error,warning corvane-billing_*.deb 2> >(grep -v 'running with root privileges' >&2)
