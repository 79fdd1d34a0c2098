#!/usr/bin/env bash
# Draws the two images of the program: the main window's banner and the invoice logo.
# Run it again to remake them after changing a colour or a text here.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
im=/usr/bin/convert
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
sans=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

# Banner: a night-blue band with a road line, a spanner badge and the garage's name.
$im -size 1400x200 gradient:'#0d2b45-#1f5f8b' \
    -fill '#f2b632' -draw 'rectangle 0,178 1400,186' \
    -fill '#ffffff' -draw 'rectangle 40,181 90,183 rectangle 140,181 190,183 rectangle 240,181 290,183' \
    -fill '#f2b632' -draw 'circle 110,90 110,30' \
    -fill '#0d2b45' -draw 'circle 110,90 110,42' \
    -stroke '#f2b632' -strokewidth 14 -draw 'line 80,120 140,60' -stroke none \
    -fill '#f2b632' -draw 'circle 143,57 143,45' -fill '#0d2b45' -draw 'rectangle 137,40 149,57' \
    -fill '#f2b632' -draw 'circle 77,123 77,111' -fill '#0d2b45' -draw 'rectangle 71,123 83,140' \
    -font "$bold" -pointsize 64 -fill '#ffffff' -annotate +200+108 'CORVANE GARAGE' \
    -font "$sans" -pointsize 26 -fill '#cfe3f1' -annotate +204+150 'Servicing  ·  Repairs  ·  MOT  ·  Tyres  ·  Diagnostics' \
    -strip "$root/images/Zelk1.png"

# Logo: a round badge with a spanner across it.
$im -size 256x256 xc:none \
    -fill '#0d2b45' -draw 'circle 128,128 128,6' \
    -fill '#f2b632' -draw 'circle 128,128 128,22' \
    -fill '#0d2b45' -draw 'circle 128,128 128,34' \
    -stroke '#f2b632' -strokewidth 26 -draw 'line 78,178 178,78' -stroke none \
    -fill '#f2b632' -draw 'circle 184,72 184,50' -fill '#0d2b45' -draw 'rectangle 173,40 195,72' \
    -fill '#f2b632' -draw 'circle 72,184 72,162' -fill '#0d2b45' -draw 'rectangle 61,184 83,216' \
    -strip "$root/images/Garage.png"
