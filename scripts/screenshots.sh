#!/usr/bin/env bash
# Remakes the README's pictures under docs/images: the main window and the Create Invoice window
# over a small sample garage, shown on a virtual display, and the first page of its invoice.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"
if ! log="$(cmake --build "$root/build" --target screenshot_windows 2>&1)"; then
    echo "$log" >&2
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
out="$root/docs/images"
mkdir -p "$out"
ln -s "$root/images" "$work/images"
cd "$work"

status=0
# The same fonts as the tests see, so the pictures do not depend on the machine.
xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb LANG=C.UTF-8 \
    FONTCONFIG_FILE="$root/build/fonts/standard/fonts.conf" \
    "$root/build/docs/screenshot_windows" "$out" || status=$?
if [ -f saved_invoices/invoice_1.pdf ]; then
    pdftoppm -png -r 72 -f 1 -l 1 -singlefile saved_invoices/invoice_1.pdf "$out/invoice_page"
    echo "wrote $out/invoice_page.png"
else
    echo "no invoice document was written" >&2
    status=1
fi
exit "$status"
