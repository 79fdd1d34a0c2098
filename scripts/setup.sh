#!/usr/bin/env bash
# Installs whatever the build, the tests and the program need and is not there yet.
# Quiet when everything is present.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config          # compiler and build
    qt6-base-dev libgl-dev                    # Qt 6 Widgets
    libsqlite3-dev libsqlitecpp-dev sqlite3   # the store
    libgtest-dev libgmock-dev libbenchmark-dev # tests and benchmarks
    fonts-dejavu-core                         # a face with the pound sign, for the invoice PDFs
    fonts-liberation2                         # Helvetica's and Arial's metrics, for the windows
    fonts-urw-base35 fontconfig               # the other font set the layout tests are run under
    libpoppler-qt6-dev poppler-utils          # reading the PDFs back in tests
    xvfb xauth x11-apps imagemagick           # screenshots under a virtual display
    clang libclang-rt-14-dev                  # fuzz targets (optional build)
    dpkg-dev                                  # dependencies of the Debian package (cpack)
)
# The shared store on a PostgreSQL server: libpq to build against, and the server the tests start.
packages+=(postgresql libpq-dev)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
