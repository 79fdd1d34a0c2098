#!/usr/bin/env bash
# Installs with apt-get what is needed and not there yet: with --run only what building and
# running the program need, otherwise also what the tests, benchmarks, screenshots, fuzz targets
# and the Debian package need. Quiet when everything is present.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config          # compiler and build
    qt6-base-dev libgl-dev                    # Qt 6 Widgets, with its window-system plugins
    libsqlite3-dev libsqlitecpp-dev           # the store
    fonts-dejavu-core fonts-liberation2       # the pound sign in the invoice PDFs; Helvetica's metrics
    xdg-utils                                 # opening an invoice in the desktop's PDF viewer
    libpq-dev                                 # the shared store on a PostgreSQL server
)
if [ "${1:-}" != "--run" ]; then
    packages+=(
        libgtest-dev libgmock-dev libbenchmark-dev # tests and benchmarks
        fonts-urw-base35 fontconfig               # the second font set the layout tests are run under
        libpoppler-qt6-dev poppler-utils          # reading the PDFs back in tests
        sqlite3                                   # the backup the README shows
        xvfb xauth x11-apps imagemagick           # screenshots under a virtual display
        clang libclang-rt-14-dev                  # fuzz targets (optional build)
        dpkg-dev lintian                          # the Debian package (cpack) and its check
        clang-format                              # the formatting check CI runs
        postgresql                                # the shared store's server that the tests start
        vde2                                      # the benchmarks' delayed link to a server
        dbus                                      # the tests' own session bus, for the desktop notifications
    )
fi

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
